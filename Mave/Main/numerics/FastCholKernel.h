#pragma once
// The block updates of the Cholesky factorisations: many inner products at once, each element's value
// exactly the one dot_AVX gives (same products, same summation order), so replacing a loop of dot_AVX
// calls by these changes no result. Rows are contiguous runs of w doubles at multiples of their stride.
// The kernels keep no state and may run on several threads at once on disjoint outputs.

#include <cstdint>

// c[k·ldc + l] = c[k·ldc + l] − dot_AVX(x + k·ldx, y + l·ldy, w) for k < rows, l < cols.
void DotDecBlock(double* c, int64_t ldc, const double* x, int64_t ldx, int rows, const double* y,
                 int64_t ldy, int cols, int64_t w);

// The lower triangle (l ≤ k < rows) of c less the products of the rows of x with each other:
// c[k·ldc + l] = c[k·ldc + l] − dot_AVX(x + k·ldx, x + l·ldx, w). Nothing above the diagonal is touched.
void DotDecLower(double* c, int64_t ldc, const double* x, int64_t ldx, int rows, int64_t w);
