#pragma once
// The float image of light-invariant matching: a rectangle of a frame, or of a magnified frame, with the
// frame's float values (alpha bytes divided by 255). Rectangles are in frame pixels, x1 and y1 exclusive.

#include <cstdint>

#include "Mave/Main/numerics/QvRect.h"
#include "Rin/AlignedMemory.h"

struct MFImage {
    float* data;  // rows of floats, 64-byte aligned (_aligned_malloc)
    int width;    // the window in use
    int height;
    int stride;  // floats per row: the buffer width rounded down to a multiple of 16, plus 16
    int window[4];
    int extent[4];  // the whole buffer
    int frameWidth;
    int frameHeight;
    int offset;  // index of the window's first pixel in the buffer
};

// Zero floats after the last row, so that vector reads may run up to this far past any row's end.
constexpr int kMFImageSlack = 16;

// A new image of extent (window equal to it, offset 0) in a frame of frameWidth x frameHeight, the
// pixels uninitialised, each row's padding and the slack after the rows zero; null when extent is empty
// or memory runs out.
MFImage* NewMFImage(const QvRect& extent, int frameWidth, int frameHeight);

// The first pixel of row y of the image's window.
inline const float* WindowRow(const MFImage& image, int y) {
    return image.data + image.offset + static_cast<int64_t>(y) * image.stride;
}

// Frees the rows and the record; null is ignored.
inline void ReleaseMFImage(MFImage* image) {
    if (!image) return;
    _aligned_free(image->data);
    delete image;
}
