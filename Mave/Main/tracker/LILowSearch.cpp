// Light-invariant matching of a float pattern: gain and offset fitted per candidate window.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kRejected = 2e10;
constexpr double kStart = 1e10;  // above every fit, below a rejected candidate
// A window whose variance is this small against its mean square is constant up to rounding.
constexpr double kConstantWindow = 1e-12;

// Σ s·p over n values, four at a time.
double Dot(const double* s, const double* p, int n) {
    __m256d even = _mm256_setzero_pd(), odd = even;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        even = _mm256_add_pd(even, _mm256_mul_pd(_mm256_loadu_pd(s + i), _mm256_loadu_pd(p + i)));
        odd = _mm256_add_pd(odd, _mm256_mul_pd(_mm256_loadu_pd(s + i + 4), _mm256_loadu_pd(p + i + 4)));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(even, odd));
    double sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) sum += s[i] * p[i];
    return sum;
}

// A window of an image in doubles, rows of its width, with summed-area tables of its values and their
// squares: table(x, y) sums the values above and left of (x, y).
struct DoubleWindow {
    bool Make(const MFImage& image, bool withTables) {
        w = image.width;
        h = image.height;
        const size_t cells = static_cast<size_t>(w) * h, tableCells = static_cast<size_t>(w + 1) * (h + 1);
        values.reset(new (std::nothrow) double[cells]);
        if (withTables) {
            sums.reset(new (std::nothrow) double[tableCells]());
            squares.reset(new (std::nothrow) double[tableCells]());
        }
        if (!values || (withTables && (!sums || !squares))) return false;
        for (int y = 0; y < h; ++y) {
            const float* row = image.data + image.offset + static_cast<int64_t>(y) * image.stride;
            double* out = values.get() + static_cast<size_t>(y) * w;
            double rowSum = 0, rowSquares = 0;
            for (int x = 0; x < w; ++x) {
                out[x] = row[x];
                if (!withTables) continue;
                rowSum += out[x];
                rowSquares += out[x] * out[x];
                sums[Cell(x + 1, y + 1)] = sums[Cell(x + 1, y)] + rowSum;
                squares[Cell(x + 1, y + 1)] = squares[Cell(x + 1, y)] + rowSquares;
            }
        }
        return true;
    }
    size_t Cell(int x, int y) const { return static_cast<size_t>(y) * (w + 1) + x; }
    double Box(const double* table, int x, int y, int bw, int bh) const {
        return table[Cell(x + bw, y + bh)] - table[Cell(x, y + bh)] - table[Cell(x + bw, y)] +
               table[Cell(x, y)];
    }
    const double* Row(int y) const { return values.get() + static_cast<size_t>(y) * w; }

    int w = 0, h = 0;
    std::unique_ptr<double[]> values, sums, squares;
};

// Scores candidates first .. first + count - 1 (index y nx + x) into the grid; workers write disjoint
// cells.
class LIMatchTask : public ParallelTask {
  public:
    LIMatchTask(const DoubleWindow& search, const DoubleWindow& pattern, int nx, double* grid)
        : search(search), pattern(pattern), nx(nx), grid(grid), n(double(pattern.w) * pattern.h) {
        for (int y = 0; y < pattern.h; ++y)
            for (int x = 0; x < pattern.w; ++x) {
                const double p = pattern.Row(y)[x];
                sumP += p;
                sumPP += p * p;
            }
    }

    void Run(int first, int count, int) override {
        for (int c = first; c < first + count; ++c) grid[c] = Score(c % nx, c / nx);
    }

  private:
    // The residual of the least-squares fit a S + b ≈ P over the window at (x, y).
    double Score(int x, int y) const {
        const double s = search.Box(search.sums.get(), x, y, pattern.w, pattern.h);
        const double ss = search.Box(search.squares.get(), x, y, pattern.w, pattern.h);
        const double det = n * ss - s * s;
        if (!(det > kConstantWindow * n * ss)) return kRejected;
        double sp = 0;
        for (int r = 0; r < pattern.h; ++r) sp += Dot(search.Row(y + r) + x, pattern.Row(r), pattern.w);
        const double gain = (n * sp - s * sumP) / det;
        if (!(gain >= 0)) return kRejected;
        const double offset = (ss * sumP - sp * s) / det;
        return gain * (gain * ss + 2 * (offset * s - sp)) + offset * (offset * n - 2 * sumP) + sumPP;
    }

    const DoubleWindow& search;
    const DoubleWindow& pattern;
    int nx;
    double* grid;
    double n;
    double sumP = 0, sumPP = 0;
};

}  // namespace

int TrackerAccess::LILowSearch(MFImage* search, MFImage* pattern, QvPoint& offset, double& fom) {
    if (!search || !pattern) return 0;
    const int nx = search->width - pattern->width, ny = search->height - pattern->height;
    const auto grid = NewScoreGrid<double>(nx, ny);
    if (!grid) return 0;
    DoubleWindow searchValues, patternValues;
    if (!searchValues.Make(*search, true) || !patternValues.Make(*pattern, false)) return 0;
    LIMatchTask task(searchValues, patternValues, nx, grid.get());
    const int candidates = nx * ny, threads = std::max(1, ParallelServer::numThreads());
    RunParallelTask(&task, 0, candidates, (candidates + 2 * threads - 1) / (2 * threads));
    // The grid is scanned after the run, so ties go to the earliest candidate whatever the thread count.
    double best = 0;
    const int result = SearchPeak<double>(grid.get(), nx, ny, kStart, offset, best);
    if (result) fom = std::sqrt(std::max(best, 0.0) / (double(pattern->width) * pattern->height));
    return result;
}
