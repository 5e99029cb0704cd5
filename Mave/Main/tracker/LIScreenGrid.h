#pragma once
// Screening scores of light-invariant matching, which say where the exact fit is worth taking: at every
// candidate offset (x, y), 0 <= x < nx and 0 <= y < ny, the residual of the least-squares fit a S + b ≈ P
// of the search window at (x, y) to the pattern, over every step-th row and column of the pattern
// (search pixel (x + step i, y + step j) against pattern pixel (step i, step j)), the pattern centred on
// its mean and the cross sums in floats. Stored at grid[y nx + x]; kLIRejected where the window is
// constant or the gain negative. The caller keeps every window inside the search image (nx <= search
// width - pattern width, likewise ny); vector lanes past the grid's last column read the image's row
// padding and slack (NewMFImage), never using them. Candidates are shared out on the worker pool, or scored
// inline when it is busy; the scores are the same on every processor and for any thread count. False when
// memory runs out.

#include "Mave/Main/tracker/LIExactScores.h"

struct LIPatternSums;

bool LIScreenGrid(const MFImage& search, const MFImage& pattern, int nx, int ny, int step, double* grid);

// The same from the pattern's sums made for the step (LIPatternSums); false also when they are empty.
bool LIScreenGrid(const MFImage& search, const LIPatternSums& pattern, int nx, int ny, double* grid);
