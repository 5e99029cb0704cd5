#pragma once
// A 2-D point of doubles; its frame (pixels, normalised image or lens coordinates) is the user's.

struct QvPoint {
    double x;
    double y;
};
