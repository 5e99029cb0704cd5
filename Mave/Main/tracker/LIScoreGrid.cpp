#include "Mave/Main/tracker/LIScoreGrid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/tracker/MFImage.h"

namespace {

// A window whose variance is this small against its mean square is constant up to rounding.
constexpr double kConstantWindow = 1e-12;

// Candidates are scored in blocks of up to four rows by two vectors of columns, eight sums in registers.
constexpr int kBlockRows = 4;
constexpr int kMaxBlockColumns = 16;

constexpr int kTableRows = 4;

int RoundUp(int n, int multiple) { return (n + multiple - 1) / multiple * multiple; }

// A window of an image in doubles, rows of stride values, zero past the window's width, with
// summed-area tables of its values and their squares: table(x, y) sums the values above
// and left of (x, y).
struct DoubleWindow {
    bool Make(const MFImage& image, int columns) {
        w = image.width;
        h = image.height;
        stride = std::max(w, columns);
        const size_t tableCells = static_cast<size_t>(w + 1) * (h + 1);
        values.reset(new (std::nothrow) double[static_cast<size_t>(stride) * h]());
        sums.reset(new (std::nothrow) double[tableCells]());
        squares.reset(new (std::nothrow) double[tableCells]());
        if (!values || !sums || !squares) return false;
        // Rows go in groups, so that the running row sums of a group are independent chains; a column's
        // totals down the group stay in registers.
        for (int y0 = 0; y0 < h; y0 += kTableRows) {
            const int rows = std::min(kTableRows, h - y0);
            double rowSum[kTableRows] = {}, rowSquares[kTableRows] = {};
            for (int x = 0; x < w; ++x) {
                double sum = sums[Cell(x + 1, y0)], square = squares[Cell(x + 1, y0)];
                for (int i = 0; i < rows; ++i) {
                    const int y = y0 + i;
                    const double v = image.data[image.offset + static_cast<int64_t>(y) * image.stride + x];
                    values[static_cast<size_t>(y) * stride + x] = v;
                    rowSum[i] += v;
                    rowSquares[i] += v * v;
                    sums[Cell(x + 1, y + 1)] = sum += rowSum[i];
                    squares[Cell(x + 1, y + 1)] = square += rowSquares[i];
                }
            }
        }
        return true;
    }
    size_t Cell(int x, int y) const { return static_cast<size_t>(y) * (w + 1) + x; }
    double Box(const double* table, int x, int y, int bw, int bh) const {
        return table[Cell(x + bw, y + bh)] - table[Cell(x, y + bh)] - table[Cell(x + bw, y)] +
               table[Cell(x, y)];
    }
    const double* Row(int y) const { return values.get() + static_cast<size_t>(y) * stride; }

    int w = 0, h = 0, stride = 0;
    std::unique_ptr<double[]> values, sums, squares;
};

using Doubles4 = double __attribute__((vector_size(32)));
using Doubles8 = double __attribute__((vector_size(64)));

// ΣSP of the block of rows x 2 lanes(V) candidates from (x, y) into out (rows of 2 lanes(V)), each lane
// one candidate, summed over the pattern's rows and then its columns in order: every candidate's sum is
// the plain one, whatever the vector width or the block that holds it.
template <class V, int rows>
__attribute__((always_inline)) inline void CrossSumsOf(const DoubleWindow& search,
                                                       const DoubleWindow& pattern, int x, int y,
                                                       double* out) {
    constexpr int kWidth = sizeof(V) / sizeof(double);
    V sums[rows][2] = {};
    for (int r = 0; r < pattern.h; ++r) {
        const double* p = pattern.Row(r);
        const double* s[rows];
        for (int i = 0; i < rows; ++i) s[i] = search.Row(y + i + r) + x;
        for (int m = 0; m < pattern.w; ++m)
            for (int i = 0; i < rows; ++i)
                for (int half = 0; half < 2; ++half) {
                    V values;
                    std::memcpy(&values, s[i] + m + half * kWidth, sizeof values);
                    sums[i][half] += values * p[m];
                }
    }
    std::memcpy(out, sums, sizeof sums);
}

template <int rows>
void CrossSums(const DoubleWindow& search, const DoubleWindow& pattern, int x, int y, double* out) {
    CrossSumsOf<Doubles4, rows>(search, pattern, x, y, out);
}

template <int rows>
__attribute__((target("avx512f"))) void CrossSums_AVX512(const DoubleWindow& search,
                                                         const DoubleWindow& pattern, int x, int y,
                                                         double* out) {
    CrossSumsOf<Doubles8, rows>(search, pattern, x, y, out);
}

using CrossSumsFn = void (*)(const DoubleWindow&, const DoubleWindow&, int, int, double*);

// The widest block the processor has: its columns and its sums for 1 to kBlockRows rows.
struct BlockKind {
    int columns;
    CrossSumsFn crossSums[kBlockRows];
};

BlockKind WidestBlock() {
    CheckCPUFeatures();
    if (cpu_features & kCpuAvx512F)
        return {16, {CrossSums_AVX512<1>, CrossSums_AVX512<2>, CrossSums_AVX512<3>, CrossSums_AVX512<4>}};
    return {8, {CrossSums<1>, CrossSums<2>, CrossSums<3>, CrossSums<4>}};
}

// Scores the blocks first .. first + count - 1 (block (bx, by) at index by blocksPerRow + bx) into the
// grid; workers write disjoint cells. The rows are shared evenly between the fewest blocks of at most
// kBlockRows rows.
class LIMatchTask : public ParallelTask {
  public:
    LIMatchTask(const DoubleWindow& search, const DoubleWindow& pattern, const BlockKind& block, int nx,
                int ny, double* grid)
        : search(search),
          pattern(pattern),
          block(block),
          nx(nx),
          ny(ny),
          blocksPerRow(RoundUp(nx, block.columns) / block.columns),
          blocksPerColumn(RoundUp(ny, kBlockRows) / kBlockRows),
          grid(grid),
          n(double(pattern.w) * pattern.h),
          sumP(pattern.Box(pattern.sums.get(), 0, 0, pattern.w, pattern.h)),
          sumPP(pattern.Box(pattern.squares.get(), 0, 0, pattern.w, pattern.h)) {}

    void Run(int first, int count, int) override {
        double sp[kBlockRows * kMaxBlockColumns];
        for (int b = first; b < first + count; ++b) {
            const int x0 = b % blocksPerRow * block.columns, by = b / blocksPerRow;
            const int y0 = by * ny / blocksPerColumn, rows = (by + 1) * ny / blocksPerColumn - y0;
            block.crossSums[rows - 1](search, pattern, x0, y0, sp);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < block.columns && x0 + j < nx; ++j)
                    grid[static_cast<int64_t>(y0 + i) * nx + x0 + j] =
                        Score(x0 + j, y0 + i, sp[i * block.columns + j]);
        }
    }

    int Blocks() const { return blocksPerRow * blocksPerColumn; }

  private:
    // The residual of the least-squares fit a S + b ≈ P over the window at (x, y), sp its ΣSP.
    double Score(int x, int y, double sp) const {
        const double s = search.Box(search.sums.get(), x, y, pattern.w, pattern.h);
        const double ss = search.Box(search.squares.get(), x, y, pattern.w, pattern.h);
        const double det = n * ss - s * s;
        if (!(det > kConstantWindow * n * ss)) return kLIRejected;
        const double gain = (n * sp - s * sumP) / det;
        if (!(gain >= 0)) return kLIRejected;
        const double offset = (ss * sumP - sp * s) / det;
        return gain * (gain * ss + 2 * (offset * s - sp)) + offset * (offset * n - 2 * sumP) + sumPP;
    }

    const DoubleWindow& search;
    const DoubleWindow& pattern;
    BlockKind block;
    int nx, ny, blocksPerRow, blocksPerColumn;
    double* grid;
    double n;
    double sumP, sumPP;
};

}  // namespace

bool LIScoreGrid(const MFImage& search, const MFImage& pattern, int nx, int ny, double* grid) {
    // The search rows are padded so that the last blocks' unused lanes read zeros inside the buffer.
    const BlockKind block = WidestBlock();
    DoubleWindow searchValues, patternValues;
    if (!searchValues.Make(search, RoundUp(nx, block.columns) + pattern.width - 1) ||
        !patternValues.Make(pattern, 0))
        return false;
    LIMatchTask task(searchValues, patternValues, block, nx, ny, grid);
    const int blocks = task.Blocks(), threads = std::max(1, ParallelServer::numThreads());
    RunParallelTask(&task, 0, blocks, (blocks + 2 * threads - 1) / (2 * threads));
    return true;
}
