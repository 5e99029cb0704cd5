#pragma once
// The separable Gaussian filter of planar images.
//
// A half kernel holds half-width + 1 floats: element 0 is the centre weight, element i the weight of
// the two taps at distance i; the full kernel sums to 1. The filters keep only the part of the image
// where the whole kernel fits: the result is 2 * hHalf narrower and 2 * vHalf lower than the
// source, its origin hHalf columns right and vHalf rows down, so every result sample keeps the frame
// position of the source sample at its kernel centre. Every plane is filtered, weight planes
// included; levels and frame size are copied. The source is only read; the result belongs to the
// caller. Both forms give the same result sample for sample.

#include "Mave/Main/planar/ZPImage.h"

// A new half kernel (new[]; the caller delete[]s it) for width parameter s: weights exp(-(i/s)^2)
// for i up to round(3.1 s), normalised, with tail weights below 1/4096 trimmed (never element 1)
// and the rest renormalised; *halfWidth receives the kept half-width. The array may be longer than
// *halfWidth + 1. An s that is not positive and finite gives half-width 0 (kernel {1}); an s above
// 1400 gives the kernel of 1400, the widest the trim leaves (half-width about 990).
float* ZGaussHCoef(double s, int* halfWidth);

// The filtered image, or null when src is null, both half-widths are 0, a half-width is negative, a
// kernel is null with a half-width above 0, the result would be empty or memory runs out.
// ZParGFilter runs each pass on task_server in chunks of 4 rows: call from outside the pool's tasks.
// ZSerGFilter runs on the calling thread (also inside pool tasks) with a ring of filtered rows.
// ZGFilter takes ZParGFilter when src is at least 32 samples wide or 32 rows high, else ZSerGFilter.
ZPImage* ZGFilter(ZPImage const* src, float* hKernel, int hHalf, float* vKernel, int vHalf);
ZPImage* ZParGFilter(ZPImage const* src, float* hKernel, int hHalf, float* vKernel, int vHalf);
ZPImage* ZSerGFilter(ZPImage const* src, float* hKernel, int hHalf, float* vKernel, int vHalf);
