/*
 * Factors a matrix, held as a lower triangle of blocks, into L·Lᵀ in place and solves with the
 * factor. The first diagonal block is factored at once; Plan turns the rest into a list of factor,
 * panel and reduce steps, which Run carries out, possibly on several threads. Tickets keep the
 * order within a block: written_ counts its planned writes, done_ tracks the finished ones, and a
 * step waits for its own number. Steps depend on writes listed before them, so one thread can also
 * run the list in order. A failed pivot or a cancel releases waiting steps.
 */
#include "Mave/Main/numerics/FastChol.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Mave/Main/numerics/BlockSubstitution.h"
#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/FastCholKernel.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/numerics/Strident.h"

namespace {

// FactorParallel tests for this number as a literal, so both places must change together.
constexpr int kCancelled = 999999;
constexpr int kStackColumn = 256;
// A run of fewer mul-adds (about 20 µs on one thread) stays on the calling thread: waking the pool costs
// about as much.
constexpr double kInlineWork = 1e5;
// Steps join neighbouring blocks up to about this many mul-adds, so that taking one from the pool pays.
constexpr double kStepWork = 1e5;
// Block columns whose reductions of the columns beyond them are done together: up to this many columns
// and steps.
constexpr int kBatchColumns = 192;
// A reduce step keeps its columns as bits of an int, so this must stay below 32.
constexpr int kBatchSteps = 16;
constexpr int kNoFailure = INT_MAX;

// A cancel flag that another thread may raise at any time.
bool Raised(volatile int* cancel) { return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }

}  // namespace

namespace chol_detail {

void RunOnPool(ParallelTask& task, int count, int chunk, double work) {
    const int threads = CholPoolThreads();
    // Inline work runs as thread 0, so a task that uses scratch needs one record even without a
    // pool.
    if (threads == 0 || count < 2 || work < kInlineWork) {
        if (count > 0) task.Run(0, count, 0);
        return;
    }
    if (chunk == 0) chunk = (count + 8 * threads - 1) / (8 * threads);
    task_server->Run(&task, 0, count, chunk);
}

}  // namespace chol_detail

FastCholTask::FastCholTask(double* a, int64_t ld, int nb, const int* starts, Matrix* scratch,
                           volatile int* cancel)
    : a_(a),
      ld_(ld),
      nb_(nb),
      starts_(starts),
      scratch_(scratch),
      cancel_(cancel),
      inverseAt_(nb + 1, 0),
      written_(static_cast<size_t>(nb) * nb, 0),
      done_(new WaitableCount[static_cast<size_t>(nb) * nb]),
      failedRow_(kNoFailure) {
    for (int d = 0; d < nb; ++d) inverseAt_[d + 1] = inverseAt_[d] + static_cast<int64_t>(Size(d)) * Size(d);
    inverses_.resize(inverseAt_[nb]);
}

// Block 0 depends on no other. Counting its single write in both written_ and done_ makes it look
// to the planned steps like a factor step that has finished.
bool FastCholTask::FactorFirst() {
    if (!Factor(0)) return false;
    written_[0] = 1;
    done_[0].Set(1);
    return true;
}

// Draws a ticket for each write of the step: the number of writes planned for that block so far. A
// panel step draws two per row block, one for the block and one for the diagonal block it updates.
// In a dense matrix panel (1, 0) gets 0 and 0, and the factor of (1, 1) then gets 1.
void FastCholTask::List(Kind kind, int column, int target, int first, int last, std::vector<Step>& to) {
    to.push_back(Step{kind, column, target, first, last, static_cast<int>(tickets_.size())});
    for (int m = first; m < last; ++m)
        if (kind == Kind::kPanel) {
            tickets_.push_back(written_[Id(m, column)]++);
            tickets_.push_back(written_[Id(m, m)]++);
        } else {
            tickets_.push_back(written_[Id(m, target)]++);
        }
}

double FastCholTask::Plan(char* map) {
    auto nonZero = [&](int g, int s) { return !map || map[Id(g, s)] != 0; };
    auto size = [&](int k) { return static_cast<double>(Size(k)); };
    double total = 0;
    // Reductions of block column j by the columns s0 … s0+count−1 that it shares with each row block m > j
    // (a mask, bit t for column s0 + t); neighbours that share the same columns go in one step.
    auto listReduce = [&](int s0, int count, int j, std::vector<Step>& to) {
        auto shared = [&](int m) {
            int mask = 0;
            for (int t = 0; t < count; ++t)
                if (nonZero(m, s0 + t) && nonZero(j, s0 + t)) mask |= 1 << t;
            return mask;
        };
        double width[kBatchSteps + 1] = {};
        for (int t = 0; t < count; ++t) width[t + 1] = width[t] + size(s0 + t);
        for (int m = j + 1; m < nb_;) {
            const int first = m, mask = shared(m);
            double work = 0;
            // With blocks of order 24 and one shared column each block adds 24³ = 13824, so the
            // step closes after eight of them.
            for (; m < nb_ && mask != 0 && shared(m) == mask && work < kStepWork; ++m) {
                for (int t = 0; t < count; ++t)
                    if (mask >> t & 1) work += size(m) * size(j) * size(s0 + t);
                // The reduction fills this block in, and both the panels listed later and
                // SubstituteBlocks go by the same map.
                if (map) map[Id(m, j)] = 1;
            }
            if (m == first) {
                ++m;
                continue;
            }
            List(Kind::kReduce, s0, j, first, m, to);
            to.back().mask = mask;
            total += work;
        }
    };
    std::vector<Step> later;  // reductions of the columns after the next, listed after the next panels
    for (int s0 = 0; s0 + 1 < nb_;) {
        // A batch of block columns s0 … s1−1: reductions of the columns beyond it are done once per batch,
        // so that the trailing blocks are swept once for all its columns.
        int s1 = s0 + 1;
        // Blocks of order 48 make batches of four: the width goes 48, 96, 144, 192 and stops
        // there.
        for (int width = Size(s0); s1 < nb_ && s1 - s0 < kBatchSteps && width < kBatchColumns; ++s1)
            width += Size(s1);
        for (int s = s0; s < s1 && s + 1 < nb_; ++s) {
            const double w = size(s);
            auto panelWork = [&](int g) { return size(g) * w * (w + size(g)) / 2; };
            // Panel (s+1, s) alone, which the next factor waits for, then the factor, then the other panels.
            int g = s + 1;
            if (nonZero(g, s)) {
                List(Kind::kPanel, s, s, g, g + 1, steps_);
                // The factor's ticket must directly follow the panel's two, since Run looks for it
                // at step.ticket + 2.
                tickets_.push_back(written_[Id(g, g)]++);
                steps_.back().thenFactor = true;
                total += panelWork(g++);
            } else {
                List(Kind::kFactor, s + 1, s + 1, s + 1, s + 2, steps_);
            }
            total += size(s + 1) * size(s + 1) * size(s + 1) / 2;
            while (g < nb_) {
                const int first = g;
                for (double work = 0; g < nb_ && nonZero(g, s) && work < kStepWork; ++g) work += panelWork(g);
                if (g == first) {
                    ++g;
                    continue;
                }
                List(Kind::kPanel, s, s, first, g, steps_);
                for (int k = first; k < g; ++k) total += panelWork(k);
            }
            // Their tickets were drawn a round earlier, yet the order still fits: the panels and
            // factor listed in between write column s and diagonal blocks, while these write
            // off-diagonal blocks of columns beyond s.
            steps_.insert(steps_.end(), later.begin(), later.end());
            later.clear();
            // The column after the batch too, so that its factor does not wait for the whole batch's
            // reductions once the batch's last panel is in.
            for (int j = s + 1; j <= s1 && j < nb_; ++j)
                if (nonZero(j, s)) listReduce(s, 1, j, j == s + 1 ? steps_ : later);
        }
        steps_.insert(steps_.end(), later.begin(), later.end());
        later.clear();
        // Columns up to s1 have already had their reductions above, one source column at a time.
        for (int j = s1 + 1; j < nb_; ++j) listReduce(s0, s1 - s0, j, steps_);
        s0 = s1;
    }
    return total;
}

// A failure stops only steps that lie beyond it. After one at row 100, a step with belowRow 96
// goes on, because it may still lead to a smaller failing row, and a step with 144 gives up.
// Without a cancel the reported row is thus the smallest, whatever the timing.
bool FastCholTask::Stopped(int belowRow) const {
    return cancelled_.load(std::memory_order_relaxed) ||
           failedRow_.load(std::memory_order_relaxed) < belowRow;
}

void FastCholTask::WakeAll() const {
    for (int64_t id = 0; id < static_cast<int64_t>(nb_) * nb_; ++id) done_[id].Interrupt();
}

bool FastCholTask::Wait(int64_t id, int count, int belowRow) const {
    return done_[id].WaitFor(static_cast<uint32_t>(count), [&] { return Stopped(belowRow); });
}

void FastCholTask::Run(int first, int count, int thread) {
    for (int e = first; e < first + count; ++e) {
        if (Raised(cancel_) && !cancelled_.exchange(true)) WakeAll();
        const Step& step = steps_[e];
        switch (step.kind) {
            case Kind::kFactor:
                RunFactor(step.column, tickets_[step.ticket]);
                break;
            case Kind::kPanel:
                if (RunPanel(step, thread) && step.thenFactor) RunFactor(step.first, tickets_[step.ticket + 2]);
                break;
            case Kind::kReduce:
                RunReduce(step);
                break;
        }
    }
}

int FastCholTask::Result() const {
    if (cancelled_.load(std::memory_order_relaxed)) return kCancelled;
    const int failed = failedRow_.load(std::memory_order_relaxed);
    return failed == kNoFailure ? -1 : failed;
}

void FastCholTask::RunFactor(int d, int ticket) {
    const int below = starts_[d];
    if (!Wait(Id(d, d), ticket, below)) return;
    // After a failure done_ stays behind; panels waiting for this block leave through Stopped, as
    // the failed row is less than their starts_[d + 1].
    if (Factor(d)) Done(Id(d, d), ticket);
}

bool FastCholTask::RunPanel(const Step& step, int thread) {
    const int s = step.column, below = starts_[s + 1];
    const int* ticket = tickets_.data() + step.ticket;
    if (!Final(s, s, below)) return false;
    for (int g = step.first; g < step.last; ++g)
        if (!Wait(Id(g, s), ticket[2 * (g - step.first)], below)) return false;
    const int w = Size(s), h = starts_[step.last] - starts_[step.first];
    Matrix& sc = scratch_[thread];
    sc.Resize(h, w);
    const Strident u{inverses_.data() + inverseAt_[s], w, w, w};
    const Strident block{Block(step.first, s), h, w, ld_};
    Strident panel{sc.data, h, w, w};
    // Solves X·Lᵀ = block as block·U, with U = L⁻ᵀ from Factor. The product still reads block
    // while it is formed, so it goes to scratch and is copied back.
    panel.MulUT(block, u);
    for (int i = 0; i < h; ++i) memcpy(block.Row(i), panel.Row(i), sizeof(double) * w);
    for (int g = step.first; g < step.last; ++g) Done(Id(g, s), ticket[2 * (g - step.first)]);
    for (int g = step.first; g < step.last; ++g) {
        const int diagonalTicket = ticket[2 * (g - step.first) + 1];
        if (!Wait(Id(g, g), diagonalTicket, below)) return false;
        if (w > 0) DotDecLower(Block(g, g), ld_, panel.Row(starts_[g] - starts_[step.first]), w, Size(g), w);
        Done(Id(g, g), diagonalTicket);
    }
    return true;
}

void FastCholTask::RunReduce(const Step& step) {
    const int s0 = step.column, j = step.target, mask = step.mask;
    // This is the end of the last column used: mask 5 gives 32 − 29 = 3, so starts_[s0 + 3]. The
    // mask is never 0 here, as listReduce lists no such step; the leading-zero count of 0 is
    // undefined.
    const int below = starts_[s0 + 32 - __builtin_clz(static_cast<unsigned>(mask))];
    const int* ticket = tickets_.data() + step.ticket;
    for (int t = 0; mask >> t; ++t)
        if (mask >> t & 1 && !Final(j, s0 + t, below)) return;
    // All waits come before the first write, so a step that gives up leaves its target blocks as
    // they were.
    for (int m = step.first; m < step.last; ++m) {
        for (int t = 0; mask >> t; ++t)
            if (mask >> t & 1 && !Final(m, s0 + t, below)) return;
        if (!Wait(Id(m, j), ticket[m - step.first], below)) return;
    }
    const int h = starts_[step.last] - starts_[step.first], hj = Size(j);
    for (int t = 0; mask >> t; ++t) {
        const int s = s0 + t, w = Size(s);
        if (mask >> t & 1 && h > 0 && hj > 0 && w > 0)
            DotDecBlock(Block(step.first, j), ld_, Block(step.first, s), ld_, h, Block(j, s), ld_, hj, w);
    }
    for (int m = step.first; m < step.last; ++m) Done(Id(m, j), ticket[m - step.first]);
}

bool FastCholTask::Factor(int d) {
    const int r0 = starts_[d], m = Size(d);
    double* base = Block(d, d);
    auto D = [&](int i) { return base + i * ld_; };
    double stackColumn[kStackColumn];
    std::unique_ptr<double[]> heapColumn;
    double* column = stackColumn;
    if (m > kStackColumn) {
        heapColumn.reset(new double[m]);
        column = heapColumn.get();
    }
    for (int j = 0; j < m; ++j) {
        const double p = D(j)[j];
        if (!(p > 0)) {  // a NaN pivot is not positive either
            // Lowers failedRow_ to this row unless a smaller one is there: for row 100, a stored
            // 150 becomes 100 and a stored 60 stays. A lost exchange reloads failed.
            int failed = failedRow_.load(std::memory_order_relaxed);
            while (r0 + j < failed && !failedRow_.compare_exchange_weak(failed, r0 + j)) {
            }
            WakeAll();
            return false;
        }
        const double root = std::sqrt(p);
        D(j)[j] = root;
        column[j] = root;
        const double inv = 1 / root;
        for (int k = j + 1; k < m; ++k) {
            const double t = inv * D(k)[j];
            D(k)[j] = t;
            column[k] = t;
            SubScaled(D(k) + j + 1, t, column + j + 1, k - j);
        }
    }
    double* U = inverses_.data() + inverseAt_[d];
    // Builds U = L⁻ᵀ from the last row up. For L = (2; 1 4), i = 1 sets U[1][1] = 0.25 and U[0][1]
    // = −0.25, then i = 0 scales row 0 to (0.5, −0.125).
    for (int i = m - 1; i >= 0; --i) {
        const double f = 1 / D(i)[i];
        double* ui = U + i * m;
        ui[i] = f;
        for (int c = i + 1; c < m; ++c) ui[c] = f * ui[c];
        for (int k = 0; k < i; ++k) {
            const double t = -D(i)[k];
            double* uk = U + k * m;
            uk[i] = f * t;
            AddScaled(uk + i + 1, t, ui + i + 1, m - i - 1);
        }
    }
    return true;
}

namespace chol_detail {

int FactorBlocks(double* a, int64_t ld, int nb, const int* starts, char* map, Matrix* scratch,
                 volatile int* cancel) {
    FastCholTask task(a, ld, nb, starts, scratch, cancel);
    if (!task.FactorFirst()) return task.Result();
    if (nb > 1 && Raised(cancel)) return kCancelled;
    const double work = task.Plan(map);
    RunOnPool(task, task.StepCount(), 1, work);
    return task.Result();
}

}  // namespace chol_detail

int FastChoPar(double* a, int64_t ld, int n, int nb, const int* starts, char* map, CholCache* cache,
               volatile int* cancel) {
    // nb = 0 leaves a untouched and counts as success, so FastCholAxb then solves with data as it
    // stands, taken as the factor.
    if (nb == 0 || n == 0) return -1;
    const int threads = CholPoolThreads() > 0 ? CholPoolThreads() : 1;
    std::unique_ptr<Matrix[]> own;
    Matrix* scratch;
    if (cache) {
        cache->EnsureThreadScratch(threads);
        scratch = cache->threadScratch;
    } else {
        own.reset(new Matrix[threads]);
        scratch = own.get();
    }
    return chol_detail::FactorBlocks(a, ld, nb, starts, map, scratch, cancel);
}

// Overwrites this matrix with its factor and marks filled-in blocks in map. For n > 0 it returns
// −1 on success, otherwise the failing row or 999999 with x not written.
int Matrix::FastCholAxb(Matrix& x, const Matrix& b, int nb, const int* starts, char* map, double,
                        Matrix* diag, CholCache* cache, volatile int* cancel) {
    const int n = static_cast<int>(rows);
    if (n == 0) return 0;
    const int c = FastChoPar(data, cols, n, nb, starts, map, cache, cancel);
    // Tested before c, so a cancel raised as late as the last step still wins over success or a
    // failed row.
    if (Raised(cancel)) return kCancelled;
    if (c >= 0) return c;
    if (diag) diag->SetSize(cols, 1);
    SubstituteBlocks(data, cols, n, nb, starts, map, b.data, x.data, diag ? diag->data : nullptr);
    return c;
}
