#include "Mave/Main/tracker/LIScreenGrid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/tracker/LIPatternSums.h"
#include "Mave/Main/tracker/LIWindowSums.h"
#include "Mave/Main/tracker/MFImage.h"

namespace {

using Floats8 = float __attribute__((vector_size(32)));
using Floats16 = float __attribute__((vector_size(64)));

constexpr int kMaxLanes = 16;  // candidates of one row in the widest vector
constexpr int kBlockRows = 8;  // rows of candidates summed together, one vector of sums each

int RoundUp(int n, int multiple) { return (n + multiple - 1) / multiple * multiple; }

// Rows of floats: row y starts at origin + y stride.
struct Rows {
    const float* Row(int y) const { return origin + y * stride; }

    const float* origin;
    int64_t stride;
};

// ΣSP of the block of rows x lanes(V) candidates from (x, y) into out (rows of lanes(V)), each lane one
// candidate, summed over the pattern's rows and then its columns in order: every candidate's sum is the
// plain one, whatever the vector width or the block that holds it.
template <class V, int rows>
__attribute__((always_inline)) inline void CrossSumsOf(const Rows& search, const LIPatternSums& pattern,
                                                       int step, int x, int y, float* out) {
    V sums[rows] = {};
    for (int j = 0; j < pattern.screenHeight; ++j) {
        const float* p = pattern.ScreenRow(j);
        const float* s[rows];
        for (int i = 0; i < rows; ++i) s[i] = search.Row(y + i + j * step) + x;
        for (int m = 0; m < pattern.screenWidth; ++m)
            for (int i = 0; i < rows; ++i) {
                V values;
                std::memcpy(&values, s[i] + m * step, sizeof values);
                sums[i] += values * p[m];
            }
    }
    std::memcpy(out, sums, sizeof sums);
}

template <int rows>
void CrossSums8(const Rows& search, const LIPatternSums& pattern, int step, int x, int y, float* out) {
    CrossSumsOf<Floats8, rows>(search, pattern, step, x, y, out);
}

template <int rows>
__attribute__((target("avx512f"))) void CrossSums16(const Rows& search, const LIPatternSums& pattern,
                                                    int step, int x, int y, float* out) {
    CrossSumsOf<Floats16, rows>(search, pattern, step, x, y, out);
}

using CrossSumsFn = void (*)(const Rows&, const LIPatternSums&, int, int, int, float*);

// Sums of one width of block for 1 to kBlockRows rows.
struct BlockKind {
    int lanes;
    CrossSumsFn crossSums[kBlockRows];
};

constexpr BlockKind kNarrow{8,
                            {CrossSums8<1>, CrossSums8<2>, CrossSums8<3>, CrossSums8<4>, CrossSums8<5>,
                             CrossSums8<6>, CrossSums8<7>, CrossSums8<8>}};
constexpr BlockKind kWide{16,
                          {CrossSums16<1>, CrossSums16<2>, CrossSums16<3>, CrossSums16<4>, CrossSums16<5>,
                           CrossSums16<6>, CrossSums16<7>, CrossSums16<8>}};

// Blocks are as wide as the processor's vectors allow; one that holds no more than a narrow block's
// columns is narrow.
bool HasWideBlocks() {
    CheckCPUFeatures();
    return cpu_features & kCpuAvx512F;
}

// Scores the blocks first .. first + count - 1 (block (bx, by) at index by blocksPerRow + bx) into the
// grid; workers write disjoint cells. The rows are shared evenly between the fewest blocks of at most
// kBlockRows rows.
class LIScreenTask : public ParallelTask {
  public:
    LIScreenTask(const Rows& search, const LIPatternSums& pattern, const LIWindowSums& windows, double sumP,
                 double sumPP, int step, int nx, int ny, double* grid)
        : search(search),
          pattern(pattern),
          windows(windows),
          step(step),
          nx(nx),
          ny(ny),
          blockLanes(HasWideBlocks() ? kWide.lanes : kNarrow.lanes),
          blocksPerRow(RoundUp(nx, blockLanes) / blockLanes),
          blocksPerColumn(RoundUp(ny, kBlockRows) / kBlockRows),
          grid(grid),
          n(double(pattern.screenWidth) * pattern.screenHeight),
          sumP(sumP),
          sumPP(sumPP) {}

    void Run(int first, int count, int) override {
        float sp[kBlockRows * kMaxLanes];
        for (int b = first; b < first + count; ++b) {
            const int x0 = b % blocksPerRow * blockLanes, by = b / blocksPerRow;
            const BlockKind& kind = blockLanes == kWide.lanes && nx - x0 > kNarrow.lanes ? kWide : kNarrow;
            const int lanes = kind.lanes;
            const int y0 = by * ny / blocksPerColumn, rows = (by + 1) * ny / blocksPerColumn - y0;
            kind.crossSums[rows - 1](search, pattern, step, x0, y0, sp);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < lanes && x0 + j < nx; ++j) {
                    const size_t cell = static_cast<size_t>(y0 + i) * nx + x0 + j;
                    grid[cell] =
                        LIFitResidual(n, windows.Sum(x0 + j, y0 + i), windows.Squares(x0 + j, y0 + i),
                                      sp[i * lanes + j], sumP, sumPP);
                }
        }
    }

    int Blocks() const { return blocksPerRow * blocksPerColumn; }

  private:
    const Rows& search;
    const LIPatternSums& pattern;
    const LIWindowSums& windows;
    int step, nx, ny, blockLanes, blocksPerRow, blocksPerColumn;
    double* grid;
    double n, sumP, sumPP;
};

}  // namespace

bool LIScreenGrid(const MFImage& search, const LIPatternSums& pattern, int nx, int ny, double* grid) {
    const int step = pattern.step;
    if (step < 1) return false;
    // The search is read in place: the last blocks' unused lanes read past the window's rows, which
    // the image's padding and slack allow.
    const Rows searchRows{WindowRow(search, 0), search.stride};
    LIWindowSums windows;
    if (!windows.Make(searchRows.origin, searchRows.stride, nx + step * (pattern.screenWidth - 1), nx, ny,
                      pattern.screenWidth, pattern.screenHeight, step))
        return false;
    LIScreenTask task(searchRows, pattern, windows, pattern.screenSum, pattern.screenSquares, step, nx, ny,
                      grid);
    const int blocks = task.Blocks(), threads = std::max(1, ParallelServer::numThreads());
    RunParallelTask(&task, 0, blocks, (blocks + 2 * threads - 1) / (2 * threads));
    return true;
}

bool LIScreenGrid(const MFImage& search, const MFImage& pattern, int nx, int ny, int step, double* grid) {
    LIPatternSums sums;
    return sums.Make(pattern, std::max(step, 1)) && LIScreenGrid(search, sums, nx, ny, grid);
}
