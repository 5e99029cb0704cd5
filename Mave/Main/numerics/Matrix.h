#pragma once
// The dense row-major matrix of doubles shared by the numeric kernels: element (i, j) is data[i·cols + j],
// so cols is also the row stride. A column vector has cols = 1.
//
// Ownership: the destructor frees data with free when it is not null, so data is null, a malloc-family
// block, or borrowed storage (a stack array, a pool block, a slice) whose lender clears data before the
// destructor runs. A matrix is not copied (two owners would free one block); it is used by one thread at a
// time.

#include <cstdint>

#include "Mave/Main/numerics/Transform.h"

struct Matrix {
    double* data = nullptr;
    int64_t rows = 0;
    int64_t cols = 0;
    int64_t size = 0;  // element count, rows·cols after either resize

    Matrix() = default;
    Matrix(double* d, int64_t r, int64_t c, int64_t s) : data(d), rows(r), cols(c), size(s) {}
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    ~Matrix();

    // this = a·b, with a read as rows×a.cols and b as a.cols×cols (row stride cols); nothing when rows or
    // cols is below 1, zeros when a.cols is. this shares storage with neither.
    void Mul(const Matrix& a, const Matrix& b);

    // this (3×3) = the inverse of a (3×3); nine zeros when a is singular. this is not a.
    void Inv3x3(const Matrix& a);

    // Stores the transpose of this 3×3 matrix as the rotation of t, with a zero translation.
    void SaveRotation(Transform& t) const;

    // Reallocates data to exactly r·c doubles. Elements are kept, never cleared. Throws std::bad_alloc
    // when the allocator fails (the matrix is then unchanged).
    void SetSize(int64_t r, int64_t c);

    // As SetSize, but keeps a block that already holds r·c doubles, so storage only grows.
    void Resize(int64_t r, int64_t c);
};
