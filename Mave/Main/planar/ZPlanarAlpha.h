#pragma once
// Weights from a frame's alpha.

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/planar/ZPImage.h"

class ImgBuffer;

// A new mask (ZMaskOps.h) over the half-open frame rectangle rect: alpha / 255, or (255 - alpha) / 255
// when mode is 2; pixels outside the frame and spare columns 0. Null when frame is null, has no alpha
// plane (HasAlpha() != 1), rect is empty or memory runs out. Rows run on task_server in chunks of 4
// (inline without a pool or while it is busy). The frame is only read.
ZPImage* ZPlanarAlpha(ImgBuffer* frame, const QvRect& rect, int mode);

// image with ZPlanarAlpha(frame, rect, mode) merged in (ZMaskMerge); image unchanged when either is null
// or the frame gives no mask.
ZPImage* ZPlanarAlphaMerge(ZPImage* image, ImgBuffer* frame, const QvRect& rect, int mode);
