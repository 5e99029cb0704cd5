#pragma once
// Score grid of light-invariant matching: at every candidate offset (x, y), 0 <= x < nx and 0 <= y < ny,
// of the pattern-sized window of the search image, the residual of the least-squares fit a S + b ≈ P of
// the window S to the pattern P, stored at grid[y nx + x]; 2e10 where the window is constant or the gain
// a is negative. The caller keeps every window inside the search image (nx <= search width - pattern
// width, likewise ny). Candidates are shared out on the worker pool, or scored inline when it is busy;
// the scores do not depend on the thread count. False when memory runs out.

struct MFImage;

constexpr double kLIRejected = 2e10;

bool LIScoreGrid(const MFImage& search, const MFImage& pattern, int nx, int ny, double* grid);
