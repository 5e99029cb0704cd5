#pragma once
// One-plane masks of weights in [0, 1] (clipLevel and whiteLevel 1) and how they combine with images.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/planar/ZPImage.h"

// A new mask over the half-open frame rectangle rect (right - left columns, bottom - top rows, origin
// its top left, frame size frameWidth x frameHeight), every sample and spare column value; null when
// rect is empty or memory runs out.
ZPImage* ZNewMask(const QvRect& rect, int frameWidth, int frameHeight, float value);
// A new width x height mask filled with value (origin 0, no frame); null as NewZPImage.
ZPImage* ZNewMask(int width, int height, float value);

// Plane 0 of image times mask, row by row over the whole stride (spare columns included). Nothing when
// mask is null, image has no pixels or mask is smaller than image.
void ZMaskMultiply(ZPImage* image, ZPImage* mask);

// Merges mask into image: an image of 1 or 3 planes is replaced by ZMaskInsert(image, mask) (the old one
// deleted), otherwise plane 0 is multiplied by mask. Returns the image to use from now on; image
// unchanged when mask is null or the insertion fails.
ZPImage* ZMaskMerge(ZPImage* image, ZPImage* mask);

// The empty closed box {2^30, 2^30, -2^30, -2^30}.
QvRect ZEmptyMaskBox();

// The closed pixel box of four image positions (normalised u, v) on a frameWidth x frameHeight frame:
// column rint((u + 1) / 2 x frameWidth - 0.5), row likewise, positions clamped to +-2^29 pixels; the
// empty box when a position is not finite.
QvRect ZQuadPixelBox(const QvPoint uv[4], int frameWidth, int frameHeight);
