#pragma once
// The inner product of two contiguous vectors of n doubles on 256-bit AVX vectors, without fused
// multiply-add. Its summation order is fixed and part of the results of the solvers that use it:
// two four-lane accumulators A and B take blocks of 16 (A, B, A, B by four), then A += B; A takes the
// remaining blocks of 4; lanes 0 and 1 take a remaining pair; the sum is (a2 + p0) + (a3 + p1), and a last
// single product is added in front. n = 0 gives 0.

#include <cstdint>

double dot_AVX(const double* x, const double* y, int64_t n);

// dot_AVX(x, y, n) reading, of the blocks of 16 below ⌊n/16⌋·16, only those inside the count spans
// [spans[2k], spans[2k + 1]): ascending, disjoint, multiples of 16 (clipped to ⌊n/16⌋·16 here); the
// elements after the blocks of 16 are all read. A block left out adds nothing: the same bits as dot_AVX when
// its products are zeros, for instance of zeros in y and finite numbers in x (an accumulator that starts
// at +0 is never −0, so adding a zero product leaves it unchanged).
double dot_AVX_Spans(const double* x, const double* y, int64_t n, const int64_t* spans, int count);
