// Light-invariant matching of a float pattern: gain and offset fitted per candidate window.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kRejected = 2e10;
constexpr double kStart = 1e10;  // above every fit, below a rejected candidate
// A window whose variance is this small against its mean square is constant up to rounding.
constexpr double kConstantWindow = 1e-12;

struct Sums {
    double s, ss, sp;
};

// Σ s, Σ s², Σ s·p over n values, four at a time in double precision.
Sums RowSums(const float* s, const float* p, int n) {
    __m256d vs = _mm256_setzero_pd(), vss = vs, vsp = vs;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(s + i));
        const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(p + i));
        vs = _mm256_add_pd(vs, a);
        vss = _mm256_add_pd(vss, _mm256_mul_pd(a, a));
        vsp = _mm256_add_pd(vsp, _mm256_mul_pd(a, b));
    }
    alignas(32) double ls[4], lss[4], lsp[4];
    _mm256_store_pd(ls, vs);
    _mm256_store_pd(lss, vss);
    _mm256_store_pd(lsp, vsp);
    Sums sums{ls[0] + ls[1] + ls[2] + ls[3], lss[0] + lss[1] + lss[2] + lss[3],
              lsp[0] + lsp[1] + lsp[2] + lsp[3]};
    for (; i < n; ++i) {
        const double a = s[i], b = p[i];
        sums.s += a;
        sums.ss += a * a;
        sums.sp += a * b;
    }
    return sums;
}

const float* WindowRow(const MFImage& image, int y) {
    return image.data + image.offset + static_cast<int64_t>(y) * image.stride;
}

// Scores candidates first .. first + count - 1 (index y nx + x) into the grid; workers write disjoint
// cells.
class LIMatchTask : public ParallelTask {
  public:
    LIMatchTask(const MFImage& search, const MFImage& pattern, int nx, double* grid)
        : search(search), pattern(pattern), nx(nx), grid(grid), n(double(pattern.width) * pattern.height) {
        for (int y = 0; y < pattern.height; ++y) {
            const Sums row = RowSums(WindowRow(pattern, y), WindowRow(pattern, y), pattern.width);
            sumP += row.s;
            sumPP += row.ss;
        }
    }

    void Run(int first, int count, int) override {
        for (int c = first; c < first + count; ++c) grid[c] = Score(c % nx, c / nx);
    }

  private:
    // The residual of the least-squares fit a S + b ≈ P over the window at (x, y).
    double Score(int x, int y) const {
        Sums t{0, 0, 0};
        for (int r = 0; r < pattern.height; ++r) {
            const Sums row = RowSums(WindowRow(search, y + r) + x, WindowRow(pattern, r), pattern.width);
            t.s += row.s;
            t.ss += row.ss;
            t.sp += row.sp;
        }
        const double det = n * t.ss - t.s * t.s;
        if (!(det > kConstantWindow * n * t.ss)) return kRejected;
        const double gain = (n * t.sp - t.s * sumP) / det;
        if (!(gain >= 0)) return kRejected;
        const double offset = (t.ss * sumP - t.sp * t.s) / det;
        return gain * (gain * t.ss + 2 * (offset * t.s - t.sp)) + offset * (offset * n - 2 * sumP) + sumPP;
    }

    const MFImage& search;
    const MFImage& pattern;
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
    LIMatchTask task(*search, *pattern, nx, grid.get());
    const int candidates = nx * ny, threads = std::max(1, ParallelServer::numThreads());
    RunParallelTask(&task, 0, candidates, (candidates + 2 * threads - 1) / (2 * threads));
    // The grid is scanned after the run, so ties go to the earliest candidate whatever the thread count.
    double best = 0;
    const int result = SearchPeak<double>(grid.get(), nx, ny, kStart, offset, best);
    if (result) fom = std::sqrt(std::max(best, 0.0) / (double(pattern->width) * pattern->height));
    return result;
}
