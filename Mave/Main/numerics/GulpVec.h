#pragma once
// Point blocks of up to 64 points, one array per coordinate, each array starting on a 32-byte boundary of
// its component's storage: the offset to it is set when the block is made (and again when a block is
// copied). The first component's count is the block's point count.

#include <cstdint>

constexpr int kGulpPoints = 64;

// A double coordinate array; offset counts bytes.
struct DGulpComponent {
    int count = 0;
    int offset;
    alignas(8) unsigned char storage[kGulpPoints * sizeof(double) + 32];

    DGulpComponent();
    DGulpComponent(const DGulpComponent& other);
    DGulpComponent& operator=(const DGulpComponent& other);
    double* Data() { return reinterpret_cast<double*>(storage + offset); }
    const double* Data() const { return reinterpret_cast<const double*>(storage + offset); }
};

// A float coordinate array; offset counts floats.
struct FGulpComponent {
    int count = 0;
    int offset;
    float storage[kGulpPoints + 8];

    FGulpComponent();
    FGulpComponent(const FGulpComponent& other);
    FGulpComponent& operator=(const FGulpComponent& other);
    float* Data() { return storage + offset; }
    const float* Data() const { return storage + offset; }
};

// Mesh and hierarchy points in double precision.
struct DGulpVec {
    DGulpComponent x, y, z;
    // Copies the first x.count points (at most 64) of interleaved x, y, z doubles into the components and
    // gives y and z the same count. Points are taken four at a time: xyz must hold x.count rounded up to 4.
    void Load(double const* xyz);
};

// The same in single precision; each value is rounded to the nearest float.
struct FGulpVec {
    FGulpComponent x, y, z;
    void Load(double* xyz);
};

// The planar tracker's sample points.
struct FGulpPt {
    FGulpComponent x, y;
};

// out[i] = a·trunc(y[i]) + b·trunc(x[i]) for each point of the block, the coordinates truncated toward zero
// to ints, products and sum wrapping at 32 bits: sample offsets for a row stride a and a pixel step b.
// Points are taken sixteen at a time: out needs room for the count rounded up to 16. Needs AVX2.
void IndexCalcT_AVX2(FGulpPt const& pts, int a, int b, int* out);
