#pragma once
// Trackers seen at two frames of an object: a weight that counts (TrackerWeight.h) at both.

#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/solver/ObjTrace.h"

inline bool SeenAtBoth(const PtTrace& t, int a, int b) {
    return a >= 0 && b >= 0 && a < t.nFrames && b < t.nFrames && UsableWeight(t.Weight(a)) &&
           UsableWeight(t.Weight(b));
}

// The number of the object's trackers seen at both frames.
inline int SharedCount(const ObjTrace& o, int a, int b) {
    int n = 0;
    for (const auto& p : o.points) n += SeenAtBoth(*p, a, b) ? 1 : 0;
    return n;
}
