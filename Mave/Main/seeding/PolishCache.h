#pragma once
// The reusable matrix buffers of a single-frame polish: the system matrix, its right-hand side, the
// solution and a work array (the frame polish keeps its lens-partial rows there). Each user sets the
// shapes it needs with Matrix::Resize, which reallocates a block only when it is too small, so one cache
// serves every step and every frame of a solve. One polish at a time per cache.

#include "Mave/Main/numerics/Matrix.h"

struct PolishCache {
    Matrix system;
    Matrix rhs;
    Matrix solution;
    Matrix work;

    // Frees the four blocks and zeroes their shapes.
    void Clear();
};
