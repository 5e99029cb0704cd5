#pragma once
// Singular value decomposition A = U·diag(w)·Vᵀ of a dense m×n matrix by the Golub–Reinsch method
// (Householder bidiagonalisation, then implicitly shifted QR), in place on row-major arrays.
//
// a: m×n, row stride n; A on entry, U (orthonormal columns) on success. v: n×n row-major, V itself (column j
// is the right singular vector of w[j]). w: n singular values, all ≥ 0, unsorted (for m < n at least n − m
// are 0, in no fixed positions). e: n doubles of work, or null to have the routine allocate its own.
// Returns −1 on success, else the index of the singular value that did not converge within 100 sweeps;
// the arrays then hold intermediate values. n = 0 returns −1 at once. Keeps no state: safe from any
// number of threads on separate arguments.
int SVDdecompose(double* a, double* v, int m, int n, double* w, double* e);
