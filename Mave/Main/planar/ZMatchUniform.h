#pragma once
// Uniform lighting compensation of a planar match: shifts every colour plane of a warped image by a
// constant so that its weighted mean over a rectangle equals that of the reference.

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/planar/ZPImage.h"

// image and reference have a weight plane first and share one layout: 2 planes (one value plane) or 4
// (three colour planes), the same stride and row pitch. rectangle is in their pixel grid with all four
// bounds inclusive. Columns start at c = left rounded down to a multiple of 4 and run in whole blocks
// from c, each block starting at or before right: with w = image weight x reference weight, the offset
// of plane p is the sum of w (image - reference) over the rectangle's rows and blocks of 8 columns (never
// past the plane row's stride), divided by the sum of w, or 0 when that sum is 0; it is then subtracted
// from plane p over the same rows and blocks of 4 columns. The weight planes and the reference are not
// changed. With left >= right or top >= bottom nothing is done. With parallel set the passes run on
// task_server in chunks of 4 rows (inline while it is busy or without one); with parallel 0 on the
// calling thread, so a pool task passes 0; both give the same offsets for any pool. Returns false,
// changing nothing, when an image is null, the layouts differ or have other planes, a non-empty
// rectangle does not lie in both images or memory runs out. Safe from several threads on different images.
bool ZMatchUniform(ZPImage* image, ZPImage const* reference, QvRect const& rectangle, int parallel);
