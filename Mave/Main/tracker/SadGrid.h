#pragma once
// Score grids of the pattern searches: at every candidate offset (x, y), 0 <= x < nx and 0 <= y < ny, of
// the pattern-sized window of the search image, the sum of absolute differences between that window and
// the pattern, stored at grid[y nx + x]. Only what the best candidate needs is summed in full: the first
// candidate of the lowest sum and its four neighbours; candidates that cannot be the first of the lowest
// sum may hold INT64_MAX or kUnfinishedSad instead. The caller keeps every window inside the search
// image.

#include <cstdint>

constexpr double kUnfinishedSad = 1e300;

struct LowImage;
struct SubImage;

// 8-bit images: all three bytes of each pixel.
void LowSadGrid(const LowImage& search, const LowImage& pattern, int nx, int ny, int64_t* grid);
// 16-bit images: the three channel words of each pixel, not the fourth. False when memory runs out.
bool HighSadGrid(const SubImage& search, const SubImage& pattern, int nx, int ny, double* grid);
