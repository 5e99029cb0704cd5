#pragma once
// The singular value decomposition of SVDdecompose for column-major storage, cancellable: the same steps,
// tests, limits and sign conventions, with the column inner products by dot_AVX and the column rotations
// by vecrot, so the two agree to rounding rather than bit for bit.
//
// a: m×n column by column (element (i, j) at a[i + m·j]); A on entry, U on success. v: V column by column
// with leading dimension ld = max(m, n) (element (i, j) at v[i + ld·j]), so it spans ld·n doubles: m·n for
// the square and tall matrices of its callers. w: n singular values,
// non-negative, unsorted. cancel: set by another thread to stop; consulted only when m·n ≥ 160000 (it may
// then not be null), at the start of each step of the reduction and accumulations and of each singular
// value of the diagonalisation.
// Returns −1 on success (also for n ≤ 0), k ≥ 0 when value k did not converge within 100 sweeps, 999999 when
// cancelled; the arrays are then half-transformed. Runs on the calling thread.
int SVDflip(double* a, double* v, int m, int n, double* w, volatile int* cancel);
