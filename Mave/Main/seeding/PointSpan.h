#pragma once
// Whether a set of known points can fix a camera pose at all.

#include <vector>

#include "Mave/Main/numerics/Vector.h"

// True when the points span at least a plane: they neither sit at one place (their spread within 1e-6 of
// their distance from the origin) nor on one line (within 1e-6 of their spread). False for no points and
// for non-finite ones.
bool SpansAPlane(const std::vector<Vector>& points);
