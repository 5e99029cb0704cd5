#pragma once
// The planar tracker's match measure over one row span. Each image has a weight plane 0 and colour planes
// planeStride apart: planes 1 to 3 for ZFOM4Guts, plane 1 for ZFOM2Guts. Image A's row starts at
// A + r·rowStride + x0, image B's at B + offB + x0 when offB ≥ 0 and at B + r·rowStride + x0 otherwise.
// For each column x:
//   w = A0[x]·B0[x],  d = |w·(A1 − B1)| + |w·(A2 − B2)| + |w·(A3 − B3)|   (single precision)
//   (ZFOM2Guts: d = |w·(A1 − B1)|)
// Each column's d, converted to double, is added to diff lane (x − x0) mod 4, column after column. The w of
// columns with the same (x − x0) mod 8 are summed in single precision over the span; lanes l and l + 4 of
// that sum, converted to double and added together, are added to weight lane l. Columns are taken in whole
// blocks of 8 from x0 while x < x1, so the columns up to the next multiple of 8 past x0 also count: callers
// give them weight 0. The caller sums the accumulators' lanes.

#include <immintrin.h>

void ZFOM4Guts(long long r, float const* A, float const* B, long long offB, long long planeStride,
               long long rowStride, long long x0, long long x1, __m256d& diff, __m256d& weight);
void ZFOM2Guts(long long r, float const* A, float const* B, long long offB, long long planeStride,
               long long rowStride, long long x0, long long x1, __m256d& diff, __m256d& weight);
