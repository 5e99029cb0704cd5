// Block reduction: the frame blocks are eliminated in four pool phases into a reduced system whose point
// part is cut into square blocks, with a map of the block pairs that stay zero for the blocked
// factorisation.

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/BundleStorage.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/GuardedTask.h"

namespace {

constexpr uint8_t kConstraintMark = 2;

// The run's tasks of the reduction.
class ReductionTask : public GuardedTask {
  public:
    explicit ReductionTask(Crank& run) : run_(run) {}

  protected:
    Crank& run_;
};

// U_j^-1 and Y_j = U_j^-1 W_j.
class InvertBunTask : public ReductionTask {
  public:
    using ReductionTask::ReductionTask;

  protected:
    void Items(int first, int count, int worker) override {
        Matrix* work = run_.threadScratch[worker].work;
        for (int j = first; j < first + count; ++j) {
            InvertFrameBlock(run_.blockInverse[j], run_.blockDiag[j], work + 4);
            if (run_.blockPointCoupling[j].cols == 0) continue;
            Strident y = ViewOf(run_.blockScaledCoupling[j]);
            y.MulSmallWide(ViewOf(run_.blockInverse[j]), ViewOf(run_.blockPointCoupling[j]));
        }
    }
};

// Point-by-point block pairs: S[rows, cols] -= W'^T Y' over the frame blocks that cover both ranges, in
// block order. touching[u] lists, ascending, the frame blocks whose point range meets point block u.
class DPortionTask : public ReductionTask {
  public:
    DPortionTask(Crank& run, std::vector<std::pair<int, int>> pairs, std::vector<std::vector<int>> touching)
        : ReductionTask(run), pairs_(std::move(pairs)), touching_(std::move(touching)) {}

  protected:
    void Items(int first, int count, int) override {
        const int* a = run_.reduceBlockStarts.data();
        const int64_t n = run_.reducedUnknowns, k = run_.reduceBlockCount;
        double* s = run_.reducedMatrix.data;
        for (int i = first; i < first + count; ++i) {
            const int u = pairs_[i].first, v = pairs_[i].second;
            bool touched = false;
            const std::vector<int>& rowBlocks = touching_[u];
            const std::vector<int>& colBlocks = touching_[v];
            auto next = colBlocks.begin();
            for (const int j : rowBlocks) {
                next = std::lower_bound(next, colBlocks.end(), j);
                if (next == colBlocks.end()) break;
                if (*next != j) continue;
                const int64_t c = run_.blockFirstColumn[j], w = run_.blockPointCoupling[j].cols;
                const int64_t rowLo = std::max<int64_t>(a[u], c), rowHi = std::min<int64_t>(a[u + 1], c + w);
                const int64_t colLo = std::max<int64_t>(a[v], c), colHi = std::min<int64_t>(a[v + 1], c + w);
                if (rowLo >= rowHi || colLo >= colHi) continue;
                touched = true;
                const int64_t l = run_.blockSizes[j];
                const Strident wPart{run_.blockPointCoupling[j].data + (rowLo - c), l, rowHi - rowLo, w};
                const Strident yPart{run_.blockScaledCoupling[j].data + (colLo - c), l, colHi - colLo, w};
                Strident target{s + rowLo * n + colLo, rowHi - rowLo, colHi - colLo, n};
                if (u == v)
                    target.TMulDecSym(wPart, yPart);
                else
                    target.TMulDec(wPart, yPart);
            }
            uint8_t& entry = run_.reduceBlockMap[u * k + v];
            if (!touched && entry != kConstraintMark) entry = 0;
        }
    }

  private:
    std::vector<std::pair<int, int>> pairs_;
    std::vector<std::vector<int>> touching_;
};

// Per point block of the partition, the frame blocks whose point range meets it, ascending.
std::vector<std::vector<int>> TouchingBlocks(const Crank& run, int pointBlocks) {
    std::vector<std::vector<int>> touching(pointBlocks);
    const int s = run.reduceBlockSize;
    for (int j = 0; j < run.blockCount; ++j) {
        const int64_t c = run.blockFirstColumn[j], w = run.blockPointCoupling[j].cols;
        if (w <= 0) continue;
        const int64_t last = std::min<int64_t>(pointBlocks - 1, (c + w - 1) / s);
        for (int64_t u = c / s; u <= last; ++u) touching[u].push_back(j);
    }
    return touching;
}

// Global rows: acc[k][c..] -= (H^T U^-1 W)[k], acc[k][P..] -= (H^T U^-1 H)[k].
class LPortionTask : public ReductionTask {
  public:
    using ReductionTask::ReductionTask;

  protected:
    void Items(int first, int count, int worker) override {
        Matrix* work = run_.threadScratch[worker].work;
        const int64_t n = run_.reducedUnknowns, p = run_.pointUnknowns, g = run_.globalUnknowns;
        for (int j = first; j < first + count; ++j) {
            const Matrix& inv = run_.blockInverse[j];
            const Matrix& h = run_.blockGlobalCoupling[j];
            const int64_t l = inv.rows, c = run_.blockFirstColumn[j];
            // zt = (H^T U^-1)^T, l x G.
            Matrix& zt = work[3];
            zt.Resize(l, g);
            for (int64_t m = 0; m < l; ++m)
                for (int64_t kk = 0; kk < g; ++kk) {
                    double sum = 0;
                    for (int64_t i = 0; i < l; ++i) sum += h.data[i * g + kk] * inv.data[i * l + m];
                    zt.data[m * g + kk] = sum;
                }
            const Matrix& w = run_.blockPointCoupling[j];
            if (w.cols > 0) {
                Strident target{work[2].data + c, g, w.cols, n};
                target.TMulDec(ViewOf(zt), ViewOf(w));
            }
            Strident target{work[2].data + p, g, g, n};
            target.TMulDec(ViewOf(zt), ViewOf(h));
        }
    }
};

// Reduced right-hand side: acc -= [W H]^T U^-1 b.
class ReduceSTask : public ReductionTask {
  public:
    using ReductionTask::ReductionTask;

  protected:
    void Items(int first, int count, int worker) override {
        Matrix* work = run_.threadScratch[worker].work;
        const int64_t p = run_.pointUnknowns, g = run_.globalUnknowns;
        for (int j = first; j < first + count; ++j) {
            const Matrix& w = run_.blockPointCoupling[j];
            Matrix& z = work[3];
            z.Resize(run_.blockSizes[j], 1);
            Strident zs = ViewOf(z);
            zs.MulSmallWide(ViewOf(run_.blockInverse[j]), ViewOf(run_.blockRhs[j]));
            if (w.cols > 0) {
                Strident part{work[0].data + run_.blockFirstColumn[j], w.cols, 1, 1};
                part.TMulDecCol(ViewOf(w), zs);
            }
            if (g > 0) {
                Strident part{work[0].data + p, g, 1, 1};
                part.TMulDecCol(ViewOf(run_.blockGlobalCoupling[j]), zs);
            }
        }
    }
};

// Sizes every worker's scratch matrix slot to rows x cols and zeroes it; false when memory runs out.
bool ZeroAccumulators(Crank& run, int threads, int slot, int64_t rows, int64_t cols) {
    try {
        for (int t = 0; t < threads; ++t) {
            Matrix& acc = run.threadScratch[t].work[slot];
            acc.Resize(rows, cols);
            std::fill(acc.data, acc.data + acc.size, 0.0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// to[0 .. count) += every worker's scratch matrix slot, workers in index order.
void AddAccumulators(const Crank& run, int threads, int slot, double* to, int64_t count) {
    for (int t = 0; t < threads; ++t) {
        const double* acc = run.threadScratch[t].work[slot].data;
        for (int64_t e = 0; e < count; ++e) to[e] += acc[e];
    }
}

bool RunGuarded(GuardedTask& task, int items, int chunk) {
    task_server->Run(&task, 0, items, chunk);
    return !task.failed.load();
}

}  // namespace

bool Crank::BundleReduce() {
    const int threads = std::max(1, ParallelServer::numThreads());
    const int64_t n = reducedUnknowns, p = pointUnknowns, g = globalUnknowns, k = reduceBlockCount;
    int64_t clock = 0;
    TimingValue("RedBkSz", reduceBlockSize);
    TimingLap(nullptr, clock);

    InvertBunTask invert(*this);
    if (!RunGuarded(invert, blockCount, ChunkOf(blockCount, threads, 4))) return false;
    TimingLap("InvP1", clock);

    const int r = static_cast<int>(g > 0 ? k - 1 : k);
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(static_cast<size_t>(r) * (r + 1) / 2);
    for (int u = 0; u < r; ++u)
        for (int v = 0; v <= u; ++v) pairs.emplace_back(u, v);
    const int pairCount = static_cast<int>(pairs.size());
    DPortionTask dPortion(*this, std::move(pairs), TouchingBlocks(*this, r));
    if (!RunGuarded(dPortion, pairCount, ChunkOf(pairCount, threads, 16))) return false;
    if (timingOn) {
        int zeros = 0;
        for (int u = 0; u < r; ++u)
            for (int v = 0; v <= u; ++v) zeros += reduceBlockMap[u * k + v] == 0 ? 1 : 0;
        TimingValue("NItems", pairCount);
        TimingValue("N0blks", zeros);
    }
    TimingLap("Dpart", clock);

    if (!ZeroAccumulators(*this, threads, 2, g, n)) return false;
    TimingLap("Lzero", clock);
    LPortionTask lPortion(*this);
    if (!RunGuarded(lPortion, blockCount, ChunkOf(blockCount, threads, 4))) return false;
    TimingLap("Lpart", clock);
    AddAccumulators(*this, threads, 2, reducedMatrix.data + p * n, g * n);
    TimingLap("Lcomb", clock);

    if (!ZeroAccumulators(*this, threads, 0, n, 1)) return false;
    TimingLap("Szero", clock);
    ReduceSTask reduceS(*this);
    if (!RunGuarded(reduceS, blockCount, ChunkOf(blockCount, threads, 4))) return false;
    TimingLap("Sred", clock);
    AddAccumulators(*this, threads, 0, reducedRhs.data, n);
    TimingLap("Scomb", clock);
    return true;
}
