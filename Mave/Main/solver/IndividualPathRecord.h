#pragma once
// An element of a tracker's per-frame individual path (tracker field 31, DT_INDIV): its state
// (2 solved, 1 filled in, 0 none) and the position in floats. The layout is a file format.

#include <cstdint>

struct IndividualPathRecord {
    int32_t state;
    float x, y, z;
};
static_assert(sizeof(IndividualPathRecord) == 16, "DT_INDIV layout");
