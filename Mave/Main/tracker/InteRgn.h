#pragma once
// The peak-fit operator: the least-squares fit of the quadratic surface
//   f(x, y) = a x² + 2b xy + c y² + 2d x + 2e y + g
// to a 5 × 5 neighbourhood of samples s, taken row by row (y = -2 … 2 outer, x = -2 … 2 inner, the centre
// sample at x = y = 0). cogen · s gives (a, b, c, d, e, g); the surface's stationary point solves
// a x + b y = -d, b x + c y = -e, which places a peak between pixels.

#include "Mave/Main/numerics/Matrix.h"

// 6 rows, 25 columns once InteRgnSetup has run; empty before. Read only after the core's start-up.
extern Matrix cogen;

// Builds cogen unless it already has rows; a failed build leaves it empty. Safe from several threads.
void InteRgnSetup();
