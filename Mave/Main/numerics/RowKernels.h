#pragma once
// Element-wise loops over image rows and number rows on 256-bit AVX vectors. Float arithmetic is single
// precision with separate multiply and add, so every kernel returns exactly the values of the plain loop
// that describes it, on any processor with AVX. The kernels touch only their arguments: any thread.

#include <cstdint>

// (x[i], y[i]) ← (c·x[i] + s·y[i], c·y[i] − s·x[i]), both from the old values, for i < n.
void vecrot(double* x, double* y, double c, double s, int n);

// y[i] = y[i] − s·x[i] for i < n: the row update of the Cholesky factorisations and substitutions.
void SubScaled(double* y, double s, const double* x, int64_t n);

// y[i] = s·x[i] + y[i] for i < n.
void AddScaled(double* y, double s, const double* x, int64_t n);
