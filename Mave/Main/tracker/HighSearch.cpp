/*
 * Scores a pattern against a search image at nx by ny offsets, then lets SearchPeak choose the
 * offset and its return code.
 */
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/SadGrid.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kWordSumScale = 196605;  // three words of 65535

}  // namespace

int TrackerAccess::HighSearch(SubImage* search, SubImage* pattern, QvPoint& offset, double& fom) {
    if (!search || !pattern) return 0;
    const int nx = search->width - pattern->width, ny = search->height - pattern->height;
    const auto grid = NewScoreGrid<double>(nx, ny);
    if (!grid) return 0;
    if (!HighSadGrid(*search, *pattern, nx, ny, grid.get())) return 0;
    double best = 0;
    const int result = SearchPeak<double>(grid.get(), nx, ny, 1e30, offset, best);
    // Averages the score per pixel and colour word as a fraction of full scale; fom keeps its old
    // value when no peak is found.
    if (result) fom = best / (double(pattern->width) * pattern->height * kWordSumScale);
    return result;
}
