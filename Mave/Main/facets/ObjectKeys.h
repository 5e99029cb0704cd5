#pragma once
// Records of the per-frame lists of an object: path keys (DT_HEXKEY) and field-of-view keys
// (DT_FOVKEY). Both hold one element per frame whose status word says 0 no value, 1 filled in
// between keys, 2 key. The layouts are a file format.

#include <cstdint>

#include "Mave/Main/numerics/Transform.h"

// A path key: position in scene units, then the tilt, pan and roll angles in radians.
struct HexKey {
    double x, y, z;
    double tilt, pan, roll;
    int32_t val;
    // Bit k (axes x, y, z, tilt, pan, roll) makes the key hard for axis k; bit 8 + k means it does
    // not key axis k.
    int32_t keytypes;
};
static_assert(sizeof(HexKey) == 56, "DT_HEXKEY layout");

// The older form of a path key (DT_XFKEY): the object-to-world transform, then val and keytypes as in
// HexKey.
struct OldTransformKey {
    Transform xf;
    int32_t val;
    int32_t keytypes;
};
static_assert(sizeof(OldTransformKey) == 104, "DT_XFKEY layout");

// A field-of-view key: the full horizontal field of view in radians.
struct FovKey {
    double fov;
    int32_t valid;
    int32_t keyt;  // 1 hard
};
static_assert(sizeof(FovKey) == 16, "DT_FOVKEY layout");
