/*
 * Picks the lowest score of a search grid and turns its cell into a sub-cell offset. SearchPeak
 * lets GridMinimum find the integer cell, then runs ParabolaVertex once along the row and once
 * along the column.
 */
#include "Mave/Main/tracker/SearchPeak.h"

double ParabolaVertex(double left, double centre, double right) {
    const double curvature = left + right - 2 * centre;
    // Scores 5, 1, 3 give curvature 6 and 0.5 * 2 / 6 = 0.17, towards the lower right neighbour.
    return curvature == 0 ? 0 : 0.5 * (left - right) / curvature;
}

template <class Score>
bool GridMinimum(const Score* grid, int nx, int ny, Score start, int& bx, int& by, Score& best) {
    best = start;
    bx = by = -1;
    for (int y = 0; y < ny; ++y) {
        const Score* row = grid + static_cast<int64_t>(y) * nx;
        for (int x = 0; x < nx; ++x)
            if (row[x] < best) {
                best = row[x];
                bx = x;
                by = y;
            }
    }
    return bx >= 0;
}

template <class Score>
int SearchPeak(const Score* grid, int nx, int ny, Score start, QvPoint& offset, Score& best) {
    int bx, by;
    if (!GridMinimum(grid, nx, ny, start, bx, by, best)) return 0;
    offset = {double(bx), double(by)};
    // Must precede the refinement, since a border cell lacks a neighbour and at[-1] or at[nx]
    // would read another row or outside the grid.
    if (bx == 0 || bx == nx - 1 || by == 0 || by == ny - 1) return 2;
    const Score* at = grid + static_cast<int64_t>(by) * nx + bx;
    offset.x += ParabolaVertex(double(at[-1]), double(best), double(at[1]));
    offset.y += ParabolaVertex(double(at[-nx]), double(best), double(at[nx]));
    return 1;
}

template int SearchPeak<int64_t>(const int64_t*, int, int, int64_t, QvPoint&, int64_t&);
template int SearchPeak<double>(const double*, int, int, double, QvPoint&, double&);
template bool GridMinimum<double>(const double*, int, int, double, int&, int&, double&);
