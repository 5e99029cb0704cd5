// Light-invariant matching of a float pattern: gain and offset fitted per candidate window.

#include <algorithm>
#include <cmath>

#include "Mave/Main/tracker/LIScoreGrid.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kStart = 1e10;  // above every fit, below a rejected candidate

}  // namespace

int TrackerAccess::LILowSearch(MFImage* search, MFImage* pattern, QvPoint& offset, double& fom) {
    if (!search || !pattern) return 0;
    const int nx = search->width - pattern->width, ny = search->height - pattern->height;
    const auto grid = NewScoreGrid<double>(nx, ny);
    if (!grid || !LIScoreGrid(*search, *pattern, nx, ny, grid.get())) return 0;
    // The grid is scanned after the run, so ties go to the earliest candidate whatever the thread count.
    double best = 0;
    const int result = SearchPeak<double>(grid.get(), nx, ny, kStart, offset, best);
    if (result) fom = std::sqrt(std::max(best, 0.0) / (double(pattern->width) * pattern->height));
    return result;
}
