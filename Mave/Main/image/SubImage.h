#pragma once
// Copied rectangles of prepared frames, as the shot image cache hands them out. The holder owns a record:
// it frees the pixels with free and the record with delete (ReleaseSubImage, ReleaseLowImage).
// Rectangles are in frame pixels, right and bottom exclusive.

#include <cstdint>
#include <cstdlib>

#include "Mave/Main/image/Pixel.h"

// A 16-bit copy of a rectangle, possibly magnified.
struct SubImage {
    Pixel* pixels;  // capacity pixels and 16 spare bytes
    int32_t width;
    int32_t height;
    int32_t stride;    // pixels from one row to the next
    int32_t offset;    // index in pixels of the rectangle's top-left pixel
    int32_t capacity;  // pixels the allocation holds
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t frameWidth;
    int32_t frameHeight;
};

// An 8-bit copy of a rectangle: 3 bytes a pixel, blue, green, red; rows of stride pixels.
struct LowImage {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Frees the pixels and the record; null is ignored.
inline void ReleaseSubImage(SubImage* image) {
    if (!image) return;
    std::free(image->pixels);
    delete image;
}
inline void ReleaseLowImage(LowImage* image) {
    if (!image) return;
    std::free(image->pixels);
    delete image;
}
