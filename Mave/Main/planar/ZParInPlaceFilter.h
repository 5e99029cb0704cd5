#pragma once
// A separable filter of planar images that keeps their size: positions beyond an edge take the edge's
// sample (horizontally the row's first or last sample, vertically the first or last row).

#include "Mave/Main/planar/ZPImage.h"

// Filters every plane of image in place with the symmetric half kernels (element 0 the centre weight,
// element l the weight of the taps at distance l; they need not sum to 1): a horizontal pass into
// scratch, then a vertical pass back into image. scratch must have image's size and layout. Spare columns
// of both become 0. Nothing when image has no pixels, the layouts differ, a kernel is null or a half-width
// is negative. Both passes run on task_server in chunks of 4 rows (inline without a pool or while it is
// busy); the result does not depend on the thread count.
void ZParInPlaceFilter(ZPImage* image, float* hKernel, int hHalf, float* vKernel, int vHalf,
                       ZPImage* scratch);
