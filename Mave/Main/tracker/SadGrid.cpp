#include "Mave/Main/tracker/SadGrid.h"

#include <algorithm>
#include <memory>
#include <new>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/SadRows.h"

namespace {

const uint8_t* RowOf(const LowImage& image, int y) {
    return image.pixels + static_cast<int64_t>(y) * image.stride * 3;
}

// The three channel words of each pixel of an image, rows of 3 width words, so that rows compare on
// whole vectors.
struct ChannelWords {
    bool Make(const SubImage& image) {
        rowWords = 3 * image.width;
        words.reset(new (std::nothrow) uint16_t[static_cast<size_t>(rowWords) * image.height]);
        if (!words) return false;
        for (int y = 0; y < image.height; ++y) {
            const Pixel* in = image.pixels + image.offset + static_cast<int64_t>(y) * image.stride;
            uint16_t* out = words.get() + static_cast<size_t>(y) * rowWords;
            for (int x = 0; x < image.width; ++x)
                for (int c = 0; c < 3; ++c) *out++ = in[x].c[c];
        }
        return true;
    }
    const uint16_t* Row(int y) const { return words.get() + static_cast<size_t>(y) * rowWords; }

    int rowWords = 0;
    std::unique_ptr<uint16_t[]> words;
};

// Fills the grid in row-major order. The middle candidates, where the search is centred and the best
// usually lies, are summed first: the lowest sum is at most the least of theirs. A candidate whose partial
// sum passes that bound, or reaches the best complete sum scored before it, cannot be the first of the
// lowest sum, so it is left unfinished; the best's four neighbours are then completed for the parabola.
// windowsAt(x, y) are the rows of the window at (x, y) and of the pattern.
template <class Score, class WindowsAt>
void FillSadGrid(int nx, int ny, Score unfinished, const WindowsAt& windowsAt, Score* grid) {
    int next = 0;
    const auto full = [&](int x, int y) {
        return SadRowsWhileBelow(windowsAt(x, y), 0, 0, INT64_MAX, &next);
    };
    // The middle three by three candidates, clipped to the grid.
    const int mx0 = std::max(nx / 2 - 1, 0), mx1 = std::min(nx / 2 + 2, nx);
    const int my0 = std::max(ny / 2 - 1, 0), my1 = std::min(ny / 2 + 2, ny);
    int64_t middle[3][3];
    int64_t bound = INT64_MAX;
    for (int y = my0; y < my1; ++y)
        for (int x = mx0; x < mx1; ++x) bound = std::min(bound, middle[y - my0][x - mx0] = full(x, y));
    int64_t best = INT64_MAX;
    int bx = -1, by = -1;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const auto windows = windowsAt(x, y);
            int64_t sum;
            bool finished = true;
            if (x >= mx0 && x < mx1 && y >= my0 && y < my1) {
                sum = middle[y - my0][x - mx0];
            } else {
                sum = SadRowsWhileBelow(windows, 0, 0, std::min(best, bound + 1), &next);
                finished = next == windows.rows && sum <= bound;
            }
            Score& cell = grid[static_cast<int64_t>(y) * nx + x];
            cell = finished ? Score(sum) : unfinished;
            if (finished && sum < best) {
                best = sum;
                bx = x;
                by = y;
            }
        }
    if (bx < 0) return;
    const int neighbours[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
    for (const auto& n : neighbours) {
        if (n[0] < 0 || n[0] >= nx || n[1] < 0 || n[1] >= ny) continue;
        Score& cell = grid[static_cast<int64_t>(n[1]) * nx + n[0]];
        if (cell == unfinished) cell = Score(full(n[0], n[1]));
    }
}

}  // namespace

void LowSadGrid(const LowImage& search, const LowImage& pattern, int nx, int ny, int64_t* grid) {
    CheckCPUFeatures();
    FillSadGrid<int64_t>(
        nx, ny, INT64_MAX,
        [&](int x, int y) {
            return SadWindows<uint8_t>{RowOf(search, y) + 3 * x, int64_t{search.stride} * 3,
                                       pattern.pixels,           int64_t{pattern.stride} * 3,
                                       3 * pattern.width,        pattern.height};
        },
        grid);
}

bool HighSadGrid(const SubImage& search, const SubImage& pattern, int nx, int ny, double* grid) {
    CheckCPUFeatures();
    ChannelWords searchWords, patternWords;
    if (!searchWords.Make(search) || !patternWords.Make(pattern)) return false;
    FillSadGrid<double>(
        nx, ny, kUnfinishedSad,
        [&](int x, int y) {
            return SadWindows<uint16_t>{searchWords.Row(y) + 3 * x, searchWords.rowWords,
                                        patternWords.Row(0),        patternWords.rowWords,
                                        patternWords.rowWords,      pattern.height};
        },
        grid);
    return true;
}
