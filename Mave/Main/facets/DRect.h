#pragma once
// A rectangle of doubles in the order left, top, right, bottom; its frame is the user's.

struct DRect {
    double left;
    double top;
    double right;
    double bottom;
};
