#pragma once
// Whether an observation weight counts: nonzero and finite. A NaN or infinite weight (damaged input) is
// treated as no observation, so it can never reach a point or a pose.

#include <cmath>

#include "Mave/Main/solver/PtTrace.h"

inline bool UsableWeight(double w) { return w != 0 && std::isfinite(w); }

// The weight of a tracker's observation at frame when the tracker has a point and the weight counts;
// 0 otherwise.
inline double KnownWeight(const PtTrace& t, int frame) {
    const double w = t.active && frame < t.nFrames ? t.Weight(frame) : 0;
    return UsableWeight(w) ? w : 0;
}
