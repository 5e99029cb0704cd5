#pragma once
// Two views of points on one plane have a second, flipped reading: another baseline and rotation under
// which the same plane, tilted otherwise, reprojects onto both views as well as under the first. Only
// further frames tell the two apart.

#include <cstdint>
#include <vector>

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/seeding/AutoConfig.h"

class Crank;

// The other reading of config when the points that are not far lie nearly on one plane that does not pass
// through the first camera: the configuration with the same plane-induced map between the two views,
// before any refinement (fom 0, focal and zoom kept). False when the points are not so, or when that
// reading would put a point behind the first camera or needs a rotation angle beyond ±80°.
bool OtherPlaneReading(const AutoConfig& config, bool horizontalHint, const std::vector<Vector>& points,
                       const std::vector<uint8_t>& isFar, AutoConfig& other);

// Walks from the seeded frame first of object obj in both directions as growth does, each frame's pose
// polished from its neighbour against the active trackers' points with the lens as it is, and stops a
// direction at a frame with fewer than eight non-far active trackers or a failed polish; then, three times,
// triangulates the other trackers from the frames reached and polishes those frames again. Per frame, the
// frame's RMS error at the end; −1 where the walk did not reach. Leaves every pose, frame flag and tracker
// as it found them.
std::vector<double> SeedWalkErrors(Crank& run, int obj, int first);
