#pragma once
// Scan conversion of a triangle row by row: corners ordered by y (on equal values a later corner is
// the lower for the top and the higher for the bottom), rows y = ceil(top), top + 1, ... below the
// bottom, and for each the left and right x of the triangle at y, handed to emit (y, left, right).
// Only rows 0 to rows - 1 are emitted, so a triangle's work is bounded by the raster it is drawn in;
// a triangle with a corner that is not finite emits nothing.

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/QvPoint.h"

template <typename Emit>
void MTGScanTriangle(const QvPoint c[3], int rows, Emit&& emit) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(c[k].x) || !std::isfinite(c[k].y)) return;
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
    const double end = std::min(b.y, static_cast<double>(rows));
    double y = std::max(std::ceil(t.y), 0.0);
    for (; y < std::min(m.y, end); y += 1) {
        const double s = (y - t.y) / (m.y - t.y);
        emit(y, t.x + s * (xa - t.x), t.x + s * (xb - t.x));
    }
    for (; y < end; y += 1) {
        const double s = (y - m.y) / (b.y - m.y);
        emit(y, xa + s * (b.x - xa), xb + s * (b.x - xb));
    }
}

// The column of x (already rounded to an integer value) held to -1 to limit + 1, where a run's clipping
// gives the same result; -1 for a value that is not a number.
inline int MTGColumn(double x, int limit) {
    if (!(x > -1)) return -1;
    if (!(x < limit + 1.0)) return limit + 1;
    return static_cast<int>(x);
}
