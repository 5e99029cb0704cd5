#pragma once
// Interpolating cubic splines through samples (x[i], y[i]) with strictly increasing knots x. The caller owns
// the arrays: knots, values and the second derivatives y2 filled by spline or cyclic_spline (for points and
// vectors, coordinate by coordinate). Equal knots give invalid second derivatives; nothing is reported.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

// Natural spline (second derivative 0 at both ends): fills y2[0 … n-1]. n ≤ 2 gives zeros.
void spline(double* x, double* y, int n, double* y2);

// Periodic spline: x holds n + 1 knots, the last interval running from x[n-1] to x[n] back to y[0]; y and y2
// hold n entries. n = 1 gives y2[0] = 0.
void cyclic_spline(double* x, double* y, int n, double* y2);

// Value and slope at t, each written when its pointer is not null; linear extrapolation with the end slopes
// outside the knots. Returns 1 inside, 2 at or below x[0], 3 at or above x[n-1], 0 for one knot (value
// y[0], slope 0), -1 for none (nothing written).
int splinder(double const* x, double const* y, double const* y2, int n, double t, double* value,
             double* slope);

// The interpolated point or vector, held at the end values outside the knots; zeros for n = 0.
QvPoint splintPoint(double* x, QvPoint* y, QvPoint* y2, int n, double t);
Vector splintVec(double* x, Vector* y, Vector* y2, int n, double t);
