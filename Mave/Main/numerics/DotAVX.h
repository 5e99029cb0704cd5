#pragma once
// The inner product of two contiguous vectors of n doubles on 256-bit AVX vectors, without fused
// multiply-add. Its summation order is fixed and part of the results of the solvers that use it:
// two four-lane accumulators A and B take blocks of 16 (A, B, A, B by four), then A += B; A takes the
// remaining blocks of 4; lanes 0 and 1 take a remaining pair; the sum is (a2 + p0) + (a3 + p1), and a last
// single product is added in front. n = 0 gives 0.

#include <cstdint>

double dot_AVX(const double* x, const double* y, int64_t n);
