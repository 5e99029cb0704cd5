#pragma once
// Scan conversion of a triangle row by row: corners ordered by y (on equal values a later corner is
// the lower for the top and the higher for the bottom), rows y = ceil(top), top + 1, ... below the
// bottom, and for each the left and right x of the triangle at y, handed to emit (y, left, right).

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/QvPoint.h"

template <typename Emit>
void MTGScanTriangle(const QvPoint c[3], Emit&& emit) {
    int top = 0, bottom = 0;
    for (int k = 1; k < 3; ++k) {
        if (c[k].y <= c[top].y) top = k;
        if (c[k].y > c[bottom].y) bottom = k;
    }
    if (top == bottom) return;
    const int mid = 3 - top - bottom;
    const QvPoint t = c[top], m = c[mid], b = c[bottom];
    const double xl = t.x + (b.x - t.x) * (m.y - t.y) / (b.y - t.y);
    const double xa = std::min(xl, m.x), xb = std::max(xl, m.x);
    double y = std::ceil(t.y);
    for (; y < m.y; y += 1) {
        const double s = (y - t.y) / (m.y - t.y);
        emit(y, t.x + s * (xa - t.x), t.x + s * (xb - t.x));
    }
    for (; y < b.y; y += 1) {
        const double s = (y - m.y) / (b.y - m.y);
        emit(y, xa + s * (b.x - xa), xb + s * (b.x - xb));
    }
}

