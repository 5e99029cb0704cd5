#pragma once
// Two views of points on one plane have a second, flipped reading: another baseline and rotation under
// which the same plane, tilted otherwise, reprojects onto both views as well as under the first. Only
// further frames tell the two apart.

#include <cstdint>
#include <vector>

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/seeding/AutoConfig.h"

// The other reading of config when the points that are not far lie nearly on one plane that does not pass
// through the first camera: the configuration with the same plane-induced map between the two views,
// before any refinement (fom 0, focal and zoom kept). False when the points are not so, or when that
// reading would put a point behind the first camera or needs a rotation angle beyond ±80°.
bool OtherPlaneReading(const AutoConfig& config, bool horizontalHint, const std::vector<Vector>& points,
                       const std::vector<uint8_t>& isFar, AutoConfig& other);
