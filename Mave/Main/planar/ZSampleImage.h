#pragma once
// Cutting rectangles of frames into planar images.

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/planar/ZPImage.h"

class ImgBuffer;

// A new image of the rectangle rect (frame pixels, right and bottom exclusive) of frame, holding
// by choice: 0 red, green and blue planes; 1 red; 2 green; 3 blue; 4 luma 0.2126 R + 0.7152 G +
// 0.0722 B; 5 alpha (0 to 255; zeros without an alpha plane). A one-channel frame gives its
// channel for choices 0 to 4. Samples keep the frame's scale: clipLevel / whiteLevel are
// 255 / 255 for 8-bit frames and alpha, 65535 / 65535 for 16-bit, 1e10 / 1 for half and float.
// rect is clipped to the frame in place; the image's origin is its clipped top left and its frame
// size that of frame. Frames without a raw layout are read through a temporary copy of the
// rectangle. Null when frame is null, choice is outside 0 to 5, the clipped rectangle is empty or
// no raw layout can be had. The frame is only read; its references are the caller's. Rows run on
// task_server: call from outside the pool's tasks.
ZPImage* ZSampleImage(ImgBuffer* frame, int choice, QvRect& rect);
