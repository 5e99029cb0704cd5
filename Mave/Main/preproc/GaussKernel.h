#pragma once
// Gaussian kernels of the preprocessor's blurs: weights exp(-(d / s)^2) at integer offsets d from -r to r,
// for a width s in pixels.

#include <vector>

// Widths above this many pixels blur as this width: a larger kernel only repeats the edge pixels and
// would not fit in memory.
constexpr double kMaxGaussWidth = 10000;

// rint(factor · s + bias), ties to even, for s clamped to 0 … kMaxGaussWidth (NaN counts as 0).
int GaussRadius(double s, double factor, double bias);

// exp(-(d / s)^2) for d = -r … r in double precision (1 at d = 0, also for s = 0), as a double.
double GaussWeight(double s, int d);

// The 2r + 1 weights rounded to float and divided by their float sum.
std::vector<float> GaussWeights(double s, int r);
