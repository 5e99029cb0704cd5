#pragma once
// The weighted difference of two weighted planar images.

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/planar/ZPImage.h"

// Weighted mean absolute difference of a and b (2 or 4 planes, weight plane first, one layout) over the
// closed rectangle rect of their pixels: with w = a0 x b0 per pixel, the sum of |w (a_p - b_p)| over the
// value planes p divided by (planes - 1) times the sum of w. The columns run in blocks of 8 from left
// rounded down to a multiple of 8 through the block holding right. The weight sum is stored through
// weight when given. Returns 1000 (no comparison), weight 0, for an empty rectangle (left >= right or
// top >= bottom), a total weight of 0, images of other or different layouts, or a rectangle outside
// them. Rows run on task_server in chunks of 4 (inline without a pool or while it is busy); the sums
// are kept per row and added in row order, so the result does not depend on the thread count.
double ZParMaskFOM(const ZPImage* a, const ZPImage* b, const QvRect& rect, double* weight);
