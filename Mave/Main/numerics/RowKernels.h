#pragma once
// Element-wise loops over image rows and number rows on 256-bit AVX vectors. Float arithmetic is single
// precision with separate multiply and add, so every kernel returns exactly the values of the plain loop
// that describes it, on any processor with AVX. The kernels touch only their arguments: any thread.

// (x[i], y[i]) ← (c·x[i] + s·y[i], c·y[i] − s·x[i]), both from the old values, for i < n.
void vecrot(double* x, double* y, double c, double s, int n);
