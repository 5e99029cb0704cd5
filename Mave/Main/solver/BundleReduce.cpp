// Block reduction: the frame blocks are eliminated in four phases, in two pool runs, into a reduced system
// whose point part is cut into square blocks, with a map of the block pairs that stay zero for the blocked
// factorisation. Every element of the reduced system takes its frame blocks' terms in block order, in
// one task, so that the result does not depend on the thread count. Without block-wise factorisation the
// same phases run on a partition of their own and leave the map alone.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/BundleStorage.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/GuardedTask.h"

namespace {

constexpr uint8_t kConstraintMark = 2;

// The blocks of the reduced unknowns that the phases work on: count blocks, block u from starts[u] to
// starts[u + 1]; the last is the global block when there are global unknowns. map: the blocked
// factorisation's zero-block map (count x count), or null.
struct Partition {
    const int* starts;
    int count;
    uint8_t* map;
};

// The run's tasks of the reduction.
class ReductionTask : public GuardedTask {
  public:
    explicit ReductionTask(Crank& run) : run_(run) {}

  protected:
    Crank& run_;
};

// Whether all n doubles at x are finite.
bool AllFinite(const double* x, int64_t n) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d infinity = _mm256_set1_pd(HUGE_VAL);
    __m256d finite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        finite = _mm256_and_pd(finite, _mm256_cmp_pd(_mm256_and_pd(_mm256_loadu_pd(x + i), magnitude), infinity,
                                                     _CMP_LT_OQ));
    bool all = _mm256_movemask_pd(finite) == 0xF;
    for (; i < n; ++i) all = all && std::isfinite(x[i]);
    return all;
}

// Lists the columns of W_j with a non-zero. A column of zeros adds exactly nothing to W_j^T Y_j when Y_j is
// finite (each of its sums is +0), so only then are the others left out.
void ListLiveColumns(Crank& run, int j) {
    const Matrix& w = run.blockPointCoupling[j];
    const Matrix& y = run.blockScaledCoupling[j];
    int64_t* live = run.blockLiveColumns.data() + run.blockLiveStart[j];
    const bool finite = AllFinite(y.data, y.size);
    int count = 0;
    int64_t m = 0;
    for (; m + 4 <= w.cols; m += 4) {
        __m256d any = _mm256_setzero_pd();
        for (int64_t k = 0; k < w.rows; ++k)
            any = _mm256_or_pd(any, _mm256_cmp_pd(_mm256_loadu_pd(w.data + k * w.cols + m), _mm256_setzero_pd(),
                                                  _CMP_NEQ_UQ));
        const int bits = finite ? _mm256_movemask_pd(any) : 0xF;
        for (int e = 0; e < 4; ++e)
            if (bits >> e & 1) live[count++] = m + e;
    }
    for (; m < w.cols; ++m) {
        bool nonZero = !finite;
        for (int64_t k = 0; k < w.rows && !nonZero; ++k) nonZero = w.data[k * w.cols + m] != 0;
        if (nonZero) live[count++] = m;
    }
    run.blockLiveCount[j] = count;
}

// (H_j^T U_j^-1)^T, l_j x G, into blockInverseGlobal[j].
void InverseTimesGlobal(Crank& run, int j) {
    const Matrix& inv = run.blockInverse[j];
    const Matrix& h = run.blockGlobalCoupling[j];
    Matrix& zt = run.blockInverseGlobal[j];
    const int64_t l = inv.rows, g = run.globalUnknowns;
    for (int64_t m = 0; m < l; ++m)
        for (int64_t kk = 0; kk < g; ++kk) {
            double sum = 0;
            for (int64_t i = 0; i < l; ++i) sum += h.data[i * g + kk] * inv.data[i * l + m];
            zt.data[m * g + kk] = sum;
        }
}

// U_j^-1, Y_j = U_j^-1 W_j, the live columns of W_j, (H_j^T U_j^-1)^T and U_j^-1 b_j, which stays in
// blockSolution[j] until the back-substitution overwrites it.
class InvertBunTask : public ReductionTask {
  public:
    using ReductionTask::ReductionTask;

  protected:
    void Items(int first, int count, int worker) override {
        Matrix* work = run_.threadScratch[worker].work;
        for (int j = first; j < first + count; ++j) {
            InvertFrameBlock(run_.blockInverse[j], run_.blockDiag[j], work + 4);
            Strident z = ViewOf(run_.blockSolution[j]);
            z.MulSmallWide(ViewOf(run_.blockInverse[j]), ViewOf(run_.blockRhs[j]));
            if (run_.globalUnknowns > 0) InverseTimesGlobal(run_, j);
            if (run_.blockPointCoupling[j].cols == 0) continue;
            Strident y = ViewOf(run_.blockScaledCoupling[j]);
            y.MulSmallWide(ViewOf(run_.blockInverse[j]), ViewOf(run_.blockPointCoupling[j]));
            ListLiveColumns(run_, j);
        }
    }
};

// Point-by-point block pairs: S[rows, cols] -= W'^T Y' over the frame blocks that cover both ranges, in
// block order, on the rows of the frame block's live columns. touching[u] lists, ascending, the frame
// blocks whose point range meets point block u. With a map (K x K), a pair no frame block touches is
// marked zero unless a constraint row marked it.
class DPortionTask : public ReductionTask {
  public:
    DPortionTask(Crank& run, const Partition& partition, std::vector<std::pair<int, int>> pairs,
                 const std::vector<std::vector<int>>& touching)
        : ReductionTask(run), partition_(partition), pairs_(std::move(pairs)), touching_(touching) {}

  protected:
    void Items(int first, int count, int) override {
        const int* a = partition_.starts;
        const int64_t n = run_.reducedUnknowns, k = partition_.count;
        double* s = run_.reducedMatrix.data;
        std::vector<int64_t> rows;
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
                const int64_t* live = run_.blockLiveColumns.data() + run_.blockLiveStart[j];
                const int64_t* liveEnd = live + run_.blockLiveCount[j];
                rows.clear();
                for (const int64_t* m = std::lower_bound(live, liveEnd, rowLo - c); m < liveEnd && *m < rowHi - c; ++m)
                    rows.push_back(*m + c - rowLo);
                target.TMulDecRows(wPart, yPart, rows.data(), static_cast<int64_t>(rows.size()), u == v);
            }
            if (!partition_.map) continue;
            uint8_t& entry = partition_.map[u * k + v];
            if (!touched && entry != kConstraintMark) entry = 0;
        }
    }

  private:
    const Partition& partition_;
    std::vector<std::pair<int, int>> pairs_;
    const std::vector<std::vector<int>>& touching_;
};

// Per point block of the partition, the frame blocks whose point range meets it, ascending.
std::vector<std::vector<int>> TouchingBlocks(const Crank& run, int pointBlocks, int s) {
    std::vector<std::vector<int>> touching(pointBlocks);
    for (int j = 0; j < run.blockCount; ++j) {
        const int64_t c = run.blockFirstColumn[j], w = run.blockPointCoupling[j].cols;
        if (w <= 0) continue;
        const int64_t last = std::min<int64_t>(pointBlocks - 1, (c + w - 1) / s);
        for (int64_t u = c / s; u <= last; ++u) touching[u].push_back(j);
    }
    return touching;
}

// The point columns [lo, hi) of frame block j's window inside [begin, end), and W_j's columns there;
// empty when lo >= hi.
struct WindowPart {
    int64_t lo, hi;
    Strident columns;
};

WindowPart PartOfWindow(const Crank& run, int j, int64_t begin, int64_t end) {
    const Matrix& w = run.blockPointCoupling[j];
    const int64_t c = run.blockFirstColumn[j];
    const int64_t lo = std::max(begin, c), hi = std::min(end, c + w.cols);
    return {lo, hi, Strident{w.data + (lo - c), w.rows, std::max<int64_t>(hi - lo, 0), w.cols}};
}

// Global rows, one column block of the partition an item: S[P.., cols] -= (H^T U^-1 W)[.., cols] over the
// frame blocks that cover the columns, and S[P.., P..] -= H^T U^-1 H over every frame block, in block
// order.
class LPortionTask : public ReductionTask {
  public:
    LPortionTask(Crank& run, const Partition& partition, const std::vector<std::vector<int>>& touching)
        : ReductionTask(run), partition_(partition), touching_(touching) {}

  protected:
    void Items(int first, int count, int) override {
        const int64_t n = run_.reducedUnknowns, p = run_.pointUnknowns, g = run_.globalUnknowns;
        double* s = run_.reducedMatrix.data + p * n;
        for (int v = first; v < first + count; ++v) {
            if (partition_.starts[v] >= p) {
                for (int j = 0; j < run_.blockCount; ++j) {
                    Strident target{s + p, g, g, n};
                    target.TMulDec(ViewOf(run_.blockInverseGlobal[j]), ViewOf(run_.blockGlobalCoupling[j]));
                }
                continue;
            }
            for (const int j : touching_[v]) {
                const WindowPart part = PartOfWindow(run_, j, partition_.starts[v], partition_.starts[v + 1]);
                if (part.lo >= part.hi) continue;
                Strident target{s + part.lo, g, part.hi - part.lo, n};
                target.TMulDec(ViewOf(run_.blockInverseGlobal[j]), part.columns);
            }
        }
    }

  private:
    const Partition& partition_;
    const std::vector<std::vector<int>>& touching_;
};

// Reduced right-hand side, one block of the partition an item: r[rows] -= ([W H]^T U^-1 b)[rows] over the
// frame blocks that cover the rows, in block order.
class ReduceSTask : public ReductionTask {
  public:
    ReduceSTask(Crank& run, const Partition& partition, const std::vector<std::vector<int>>& touching)
        : ReductionTask(run), partition_(partition), touching_(touching) {}

  protected:
    void Items(int first, int count, int) override {
        const int64_t p = run_.pointUnknowns, g = run_.globalUnknowns;
        double* r = run_.reducedRhs.data;
        auto solve = [&](int j) { return ViewOf(run_.blockSolution[j]); };
        for (int u = first; u < first + count; ++u) {
            if (partition_.starts[u] >= p) {
                for (int j = 0; j < run_.blockCount; ++j) {
                    Strident part{r + p, g, 1, 1};
                    part.TMulDecCol(ViewOf(run_.blockGlobalCoupling[j]), solve(j));
                }
                continue;
            }
            for (const int j : touching_[u]) {
                const WindowPart part = PartOfWindow(run_, j, partition_.starts[u], partition_.starts[u + 1]);
                if (part.lo >= part.hi) continue;
                Strident rows{r + part.lo, part.hi - part.lo, 1, 1};
                rows.TMulDecCol(part.columns, solve(j));
            }
        }
    }

  private:
    const Partition& partition_;
    const std::vector<std::vector<int>>& touching_;
};

bool RunGuarded(GuardedTask& task, int items, int chunk) {
    task_server->Run(&task, 0, items, chunk);
    return !task.failed.load();
}

// Phases that need only the inverted frame blocks and write disjoint parts, in one pool run: item e of the
// run is one chunk of one phase's items, the phases in the order added.
class JointRun : public ParallelTask {
  public:
    void Add(GuardedTask& task, int items, int chunk) {
        if (items <= 0) return;
        phases_.push_back(Phase{&task, items, chunk, count_});
        count_ += (items + chunk - 1) / chunk;
    }

    void Run(int first, int count, int worker) override {
        for (int e = first; e < first + count; ++e) {
            size_t i = 0;
            while (i + 1 < phases_.size() && phases_[i + 1].firstItem <= e) ++i;
            const Phase& phase = phases_[i];
            const int from = (e - phase.firstItem) * phase.chunk;
            phase.task->Run(from, std::min(phase.chunk, phase.items - from), worker);
        }
    }

    // False when a phase failed.
    bool RunAll() {
        if (count_ > 0) task_server->Run(this, 0, count_, 1);
        for (const Phase& phase : phases_)
            if (phase.task->failed.load()) return false;
        return true;
    }

  private:
    struct Phase {
        GuardedTask* task;
        int items, chunk, firstItem;
    };
    std::vector<Phase> phases_;
    int count_ = 0;
};

// The partition used when the bundle factorises the reduced matrix whole: the phases' work items, small
// enough that a short shot's few point blocks still give every thread some.
constexpr int kPlainBlock = 16;

}  // namespace

bool Crank::BundleReduce() {
    const int threads = std::max(1, ParallelServer::numThreads());
    const int64_t p = pointUnknowns, g = globalUnknowns;
    const bool blocked = reduceBlockSize != 0;
    const int s = blocked ? reduceBlockSize : kPlainBlock;
    std::vector<int> plainStarts;
    if (!blocked) {
        for (int start = 0; start < p; start += s) plainStarts.push_back(start);
        if (g > 0) plainStarts.push_back(static_cast<int>(p));
        plainStarts.push_back(reducedUnknowns);
    }
    const Partition partition{blocked ? reduceBlockStarts.data() : plainStarts.data(),
                              blocked ? reduceBlockCount : static_cast<int>(plainStarts.size()) - 1,
                              blocked ? reduceBlockMap.data() : nullptr};
    const int k = partition.count;
    // The reduction's own marks, timed by its own clock, belong to the block-wise factorisation only.
    int64_t clock = 0;
    const auto lap = [&](const char* name) {
        if (blocked) TimingLap(name, clock);
    };
    if (blocked) TimingValue("RedBkSz", s);
    lap(nullptr);

    InvertBunTask invert(*this);
    if (!RunGuarded(invert, blockCount, ChunkOf(blockCount, threads, 4))) return false;
    lap("InvP1");

    const int r = g > 0 ? k - 1 : k;
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(static_cast<size_t>(r) * (r + 1) / 2);
    for (int u = 0; u < r; ++u)
        for (int v = 0; v <= u; ++v) pairs.emplace_back(u, v);
    const int pairCount = static_cast<int>(pairs.size());
    const std::vector<std::vector<int>> touching = TouchingBlocks(*this, r, s);
    DPortionTask dPortion(*this, partition, std::move(pairs), touching);
    LPortionTask lPortion(*this, partition, touching);
    ReduceSTask reduceS(*this, partition, touching);
    // The global rows and r first, so that their items over every frame block start early.
    JointRun joint;
    if (g > 0) joint.Add(lPortion, k, 1);
    joint.Add(reduceS, k, 1);
    joint.Add(dPortion, pairCount, ChunkOf(pairCount, threads, 16));
    if (!joint.RunAll()) return false;
    if (timingOn && blocked) {
        int zeros = 0;
        for (int u = 0; u < r; ++u)
            for (int v = 0; v <= u; ++v) zeros += reduceBlockMap[u * k + v] == 0 ? 1 : 0;
        TimingValue("NItems", pairCount);
        TimingValue("N0blks", zeros);
    }
    lap("Dpart");

    // The global rows and r run with the point pairs, and each of their elements is written by one item, so
    // nothing is left to zero or to combine: those marks time nothing.
    lap("Lzero");
    lap("Lpart");
    lap("Lcomb");
    lap("Szero");
    lap("Sred");
    lap("Scomb");
    return true;
}
