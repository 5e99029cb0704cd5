#pragma once
// An integer rectangle: left and top inclusive, right and bottom exclusive; the frame is the user's.

#include <cstdint>

struct QvRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
