// Light-invariant matching of a float pattern: gain and offset fitted per candidate window.

#include <algorithm>
#include <cmath>
#include <limits>

#include "Mave/Main/tracker/LIExactScores.h"
#include "Mave/Main/tracker/LIPatternSums.h"
#include "Mave/Main/tracker/LIScreenGrid.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kStart = 1e10;  // above every fit, below a rejected candidate

// Exact scores of the grid's candidates, each taken once when first asked for.
class ExactGrid {
  public:
    ExactGrid(const LIExactScores& scores, int nx, int ny, double* cells)
        : scores(scores), nx(nx), cells(cells) {
        std::fill_n(cells, static_cast<size_t>(nx) * ny, std::numeric_limits<double>::quiet_NaN());
    }
    double At(int x, int y) {
        double& cell = cells[static_cast<size_t>(y) * nx + x];
        if (std::isnan(cell)) cell = scores.Score(x, y);
        return cell;
    }

  private:
    const LIExactScores& scores;
    int nx;
    double* cells;
};

// From (x, y), steps to the lowest exact score of the neighbours in dx, dy while it is strictly lower, the
// first of them in that order on a tie; false when none is lower.
template <int n>
bool StepDown(ExactGrid& exact, int nx, int ny, const int (&dx)[n], const int (&dy)[n], int& x, int& y) {
    double best = exact.At(x, y);
    int to = -1;
    for (int k = 0; k < n; ++k) {
        const int u = x + dx[k], v = y + dy[k];
        if (u < 0 || u >= nx || v < 0 || v >= ny) continue;
        const double score = exact.At(u, v);
        if (score < best) {
            best = score;
            to = k;
        }
    }
    if (to < 0) return false;
    x += dx[to];
    y += dy[to];
    return true;
}

// From (x, y) down to a local minimum of the exact scores over all eight neighbours: along the axes
// first, whose neighbours the refinement needs anyway, then across a diagonal where one is lower. Two
// minima side by side on a diagonal of an oriented texture would stop a walk along the axes in the wrong
// one.
void Descend(ExactGrid& exact, int nx, int ny, int& x, int& y) {
    constexpr int axisX[] = {0, -1, 1, 0}, axisY[] = {-1, 0, 0, 1};
    constexpr int diagonalX[] = {-1, 1, -1, 1}, diagonalY[] = {-1, -1, 1, 1};
    for (;;) {
        while (StepDown(exact, nx, ny, axisX, axisY, x, y)) {
        }
        if (!StepDown(exact, nx, ny, diagonalX, diagonalY, x, y)) return;
    }
}

}  // namespace

int TrackerAccess::LILowSearch(MFImage* search, MFImage* pattern, QvPoint& offset, double& fom,
                               int screenStep, LIPatternSums* patternSums) {
    if (!search || !pattern) return 0;
    const int nx = search->width - pattern->width, ny = search->height - pattern->height;
    screenStep = std::max(screenStep, 1);
    LIPatternSums made;
    LIPatternSums& sums = patternSums ? *patternSums : made;
    if (!sums.IsFor(screenStep) && !sums.Make(*pattern, screenStep)) return 0;
    // The exact fit's window sums first: passes down the rows in order, which also bring them near for
    // the screen.
    LIExactScores scores;
    const auto screen = NewScoreGrid<double>(nx, ny);
    if (!screen || !scores.Make(*search, *pattern, sums, nx, ny) ||
        !LIScreenGrid(*search, sums, nx, ny, screen.get()))
        return 0;
    // The screen's best, the first in row order on a tie, whatever the thread count.
    int x, y;
    double screenBest;
    if (!GridMinimum<double>(screen.get(), nx, ny, kStart, x, y, screenBest)) return 0;

    // The exact fit from there down to its local minimum, which gives the offset and its refinement.
    ExactGrid exact(scores, nx, ny, screen.get());
    Descend(exact, nx, ny, x, y);
    const double best = exact.At(x, y);
    if (!(best < kStart)) return 0;
    fom = std::sqrt(std::max(best, 0.0) / scores.Count());
    offset = {double(x), double(y)};
    if (x == 0 || x == nx - 1 || y == 0 || y == ny - 1) return 2;
    offset.x += ParabolaVertex(exact.At(x - 1, y), best, exact.At(x + 1, y));
    offset.y += ParabolaVertex(exact.At(x, y - 1), best, exact.At(x, y + 1));
    return 1;
}
