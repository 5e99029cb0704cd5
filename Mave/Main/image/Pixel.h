#pragma once
// The image buffers' exchange pixels: Pixel holds three unsigned 16-bit colour channels and a fourth lane
// (8 bytes), FPixel three float channels in the same order (12 bytes). Rows of either are contiguous arrays.

#include <cstdint>

struct Pixel {
    uint16_t c[4];
};

struct FPixel {
    float c[3];
};

static_assert(sizeof(Pixel) == 8, "Pixel rows are read as 16-bit lanes");
static_assert(sizeof(FPixel) == 12, "FPixel rows are read as floats");
