#include <cstdint>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/tracker/SadRows.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kWordSumScale = 196605;  // three words of 65535

// How far the w x h window at top-left is from itself turned by 180 degrees: the first half of its rows
// (and an odd middle row) against the mirrored rows from the bottom.
int64_t AsymmetryOf(const Pixel* topLeft, int stride, int w, int h) {
    int64_t sum = 0;
    for (int l = 0; l < (h + 1) / 2; ++l)
        sum += SadMirroredPixels(topLeft + static_cast<int64_t>(l) * stride,
                                 topLeft + static_cast<int64_t>(h - 1 - l) * stride, w);
    return sum;
}

}  // namespace

int TrackerAccess::HighSearchSym(SubImage* search, const QvRect& box, QvPoint& offset, double& fom) {
    if (!search) return 0;
    CheckCPUFeatures();
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w < 1 || h < 1) return 0;
    const int nx = search->width - w, ny = search->height - h;
    const auto grid = NewScoreGrid<double>(nx, ny);
    if (!grid) return 0;
    const Pixel* origin = search->pixels + search->offset;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            grid[static_cast<size_t>(y) * nx + x] = double(
                AsymmetryOf(origin + static_cast<int64_t>(y) * search->stride + x, search->stride, w, h));
    double best = 0;
    const int result = SearchPeak<double>(grid.get(), nx, ny, 1e30, offset, best);
    if (result) fom = best / (double(h) * w * kWordSumScale);
    return result;
}
