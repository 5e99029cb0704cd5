#pragma once
// Whether an observation weight counts: nonzero and finite. A NaN or infinite weight (damaged input) is
// treated as no observation, so it can never reach a point or a pose.

#include <cmath>

inline bool UsableWeight(double w) { return w != 0 && std::isfinite(w); }
