#pragma once
// The best candidate of a search's score grid: a row-major array of nx x ny scores, lower is better.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "Mave/Main/numerics/QvPoint.h"

// Scans the grid row by row, keeping the first score strictly below start. Returns 0 when none is;
// 1 when the best has neighbours on all four sides, offset then refined on each axis by a parabola
// through the best and its two neighbours; 2 on the border of the grid, offset the integer cell. best
// receives the best score. Score is int64_t or double.
template <class Score>
int SearchPeak(const Score* grid, int nx, int ny, Score start, QvPoint& offset, Score& best);

// The cell (bx, by) of the first score strictly below start, scanning row by row, with best its score;
// false when there is none. Score is double.
template <class Score>
bool GridMinimum(const Score* grid, int nx, int ny, Score start, int& bx, int& by, Score& best);

// The vertex of the parabola through (-1, left), (0, centre), (1, right); 0 when it is flat.
double ParabolaVertex(double left, double centre, double right);

// Room for the scores of nx x ny candidates; null when the grid is empty, has more than INT32_MAX cells
// or memory runs out.
template <class Score>
std::unique_ptr<Score[]> NewScoreGrid(int nx, int ny) {
    if (nx < 1 || ny < 1 || int64_t{nx} * ny > INT32_MAX) return nullptr;
    return std::unique_ptr<Score[]>(new (std::nothrow)
                                        Score[static_cast<size_t>(nx) * static_cast<size_t>(ny)]);
}
