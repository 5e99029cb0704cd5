#pragma once
// A 3-D vector of floats, the single-precision twin of Vector.

struct Vector3f {
    float x;
    float y;
    float z;
};
