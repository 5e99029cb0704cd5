#pragma once
// The forward and back substitutions of the block Cholesky solver (Matrix::FastCholAxb) on a factor whose
// zero blocks are left out.

#include <cstdint>

// x = (L·Lᵀ)⁻¹·b for the factor L in the lower triangle of a (row stride ld, order n), cut into nb blocks
// at starts[0 … nb] with the block map of Matrix::FastCholAxb (blocks with byte 0 hold zeros). Gives the
// bits of the plain substitutions (a dot_AVX per row forward, a SubScaled per row back) while reading only
// the non-zero blocks: a zero block adds exactly nothing while every value met is finite and not −0, and
// the rows from the first other value on run plain. nb = 0 runs plain on the whole triangle. x and b may be
// the same array. diag, when not null, receives L's diagonal (n values).
void SubstituteBlocks(const double* a, int64_t ld, int n, int nb, const int* starts, const char* map,
                      const double* b, double* x, double* diag);
