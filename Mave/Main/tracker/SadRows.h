#pragma once
// Sums of absolute differences of rows, on the widest vectors the processor has (probed with
// CheckCPUFeatures before the first call). Every path gives the same integer sum.

#include <cstdint>

struct Pixel;

// Two windows of rows rows of n bytes or 16-bit words: row r at a + r aStride and at b + r bStride.
template <class T>
struct SadWindows {
    const T* a;
    int64_t aStride;
    const T* b;
    int64_t bStride;
    int n;
    int rows;
};

// Adds the sum of |a[i] - b[i]| over row r of the windows to sum for r = first, first + 1, ... while
// sum < limit and r < rows; returns the sum, *next the first row not added. T is uint8_t or uint16_t.
template <class T>
int64_t SadRowsWhileBelow(const SadWindows<T>& windows, int first, int64_t sum, int64_t limit, int* next);

// The channel-word sum of |a[m] - b[n - 1 - m]| over m < n: a row against a row read backwards.
int64_t SadMirroredPixels(const Pixel* a, const Pixel* b, int n);
