/*
 * Scores candidate quads against a reference patch, either many at once or one at a time for a
 * minimiser. The grid runner spreads candidates over the pool, each thread warping serially into
 * its own scratch image, and reduces the threads' bests to one winner. The refinement object does
 * the opposite: it takes candidates from one caller, uses the pool inside the comparison and keeps
 * recent results. Both choose between the direct warp comparison of method 0 and a whole warp
 * followed by a masked difference.
 */
#include "Mave/Main/planar/ZPlanarCandidateFOM.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/ZFOM4Guts.h"
#include "Mave/Main/planar/ZMatchUniform.h"
#include "Mave/Main/planar/ZWarpFOM.h"
#include "Mave/Main/planar/ZWarper.h"

namespace {

constexpr double kNoMatch = 1000.0;
constexpr double kUnscored = 1e10;

int PoolThreads() { return std::max(1, ParallelServer::numThreads()); }

int PatchWidth(ZPlanarMatch const& m) { return m.reference->width; }
int PatchHeight(ZPlanarMatch const& m) { return m.reference->height; }
int WarpPlanes(ZPlanarMatch const& m) { return ZWarpPlanes(m.current->channels); }

// A scratch image with the reference's layout: rows rows of the reference's width.
ZPImage* NewScratch(ZPlanarMatch const& m, int rows) {
    return NewZPImage(PatchWidth(m), rows, WarpPlanes(m));
}

// The figure of merit of a candidate warped whole into scratch; parallel chooses the pooled warp.
double WholeWarpFOM(ZPlanarMatch const& m, ZPImage* scratch, Vector const corners[4], int parallel) {
    const auto warp = parallel ? ZParWarper : ZSerWarper;
    if (!warp(scratch, m.current, corners, m.perspective, PatchWidth(m), PatchHeight(m), m.rect))
        return kNoMatch;
    // The compensation works on the warped scratch, so it has to come between the warp and the
    // difference.
    if (m.method == 1 && !ZMatchUniform(scratch, m.reference, m.rect, parallel)) return kNoMatch;
    return ZPlanarMaskedDifference(scratch, m.reference, m.rect);
}

// One thread's best, on its own cache lines.
struct alignas(64) GridBest {
    double fom = kUnscored;
    int64_t index = -1;
    ZPImage* scratch = nullptr;
};

// On equal figures the lower index wins, which makes the result independent of the order of
// scoring. The test for index >= 0 stops an empty record, whose index is -1, from taking part in a
// tie.
bool Better(double fom, int64_t index, GridBest const& best) {
    return fom < best.fom || (fom == best.fom && best.index >= 0 && index < best.index);
}

// The candidate scored k-th of count: the middle one first, then alternately above and below it, so that
// the grid's centre (the prediction) sets an early cut-off.
int64_t CentreOut(int64_t k, int64_t count) {
    const int64_t middle = (count - 1) / 2;
    return k % 2 ? middle + (k + 1) / 2 : middle - k / 2;
}

// Scores the candidates; a candidate's comparison stops once it is certain to score above the lowest
// figure of merit any thread has found, so it cannot be the best nor tie with it: the answer is that of
// scoring every candidate whole, whatever the threads' timing.
class PlanarGridTask : public ParallelTask {
  public:
    PlanarGridTask(ZPlanarMatch const& match, int64_t count, ZPlanarCandidateFn const& candidate)
        : match_(match),
          count_(count),
          candidate_(candidate),
          best_(PoolThreads()),
          weightBound_(match.method == 0 ? ZWarpFOMWeightBound(match.reference, match.current, match.rect)
                                         : 0) {
        // The warp figure of merit needs one row; each thread has its own image, as the comparison also
        // writes the scratch's levels.
        for (GridBest& b : best_) b.scratch = NewScratch(match, match.method == 0 ? 1 : PatchHeight(match));
    }
    ~PlanarGridTask() override {
        for (GridBest& b : best_) delete b.scratch;
    }
    // The destructor deletes the scratch images, so a copy would delete them twice.
    PlanarGridTask(const PlanarGridTask&) = delete;
    PlanarGridTask& operator=(const PlanarGridTask&) = delete;

    bool Ready() const {
        return std::all_of(best_.begin(), best_.end(),
                           [](GridBest const& b) { return b.scratch != nullptr; });
    }

    void Run(int first, int count, int thread) override {
        GridBest& record = best_[thread];
        // The chunk's best is gathered locally and merged into the thread's record once at the
        // end; the record's scratch pointer is left alone.
        GridBest call;
        // 64-bit, so that first + count cannot overflow when count is near INT32_MAX.
        for (int64_t k = first; k < int64_t{first} + count; ++k) {
            const int64_t j = CentreOut(k, count_);
            Vector corners[4];
            if (!candidate_(j, corners)) continue;
            const double fom = Score(corners, record.scratch);
            // A NaN or infinite figure must not reach the shared cut-off or the records.
            if (!std::isfinite(fom)) continue;
            Lower(fom);
            if (Better(fom, j, call)) {
                call.fom = fom;
                call.index = j;
            }
        }
        if (call.index >= 0 && Better(call.fom, call.index, record)) {
            record.fom = call.fom;
            record.index = call.index;
        }
    }

    GridBest Best() const {
        GridBest best;
        // The copied best carries no scratch pointer, since the images stay owned by the thread
        // records.
        for (GridBest const& b : best_)
            if (b.index >= 0 && Better(b.fom, b.index, best)) best = {b.fom, b.index, nullptr};
        return best;
    }

  private:
    double Score(Vector const corners[4], ZPImage* scratch) {
        if (match_.method != 0) return WholeWarpFOM(match_, scratch, corners, 0);
        // The cut-off may be out of date, but it only ever falls, so an old value is higher and
        // merely lets the comparison run longer.
        return ZSerWarpFOMBelow(match_.reference, scratch, match_.current, corners, match_.perspective,
                                PatchWidth(match_), PatchHeight(match_), 0, match_.rect, weightBound_,
                                cutoff_.load(std::memory_order_relaxed));
    }

    // Lowers the shared cut-off to fom.
    void Lower(double fom) {
        double seen = cutoff_.load(std::memory_order_relaxed);
        // A failed exchange reloads seen. If fom is 5, seen is 7 and another thread stores 4
        // first, seen becomes 4 and the loop ends without raising the cut-off.
        while (fom < seen && !cutoff_.compare_exchange_weak(seen, fom, std::memory_order_relaxed)) {
        }
    }

    ZPlanarMatch match_;
    int64_t count_;
    // Held by reference, so the generator must outlive the task.
    ZPlanarCandidateFn const& candidate_;
    std::vector<GridBest> best_;
    double weightBound_;
    std::atomic<double> cutoff_{kUnscored};
};

bool Usable(ZPlanarMatch const& m) { return m.reference && m.current && m.current->channels > 0; }

}  // namespace

double ZPlanarMaskedDifference(ZPImage const* warped, ZPImage const* reference, QvRect const& rect) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) return kNoMatch;
    const auto guts = reference->channels == 4 ? ZFOM4Guts : ZFOM2Guts;
    // Columns start at the multiple of 8 at or below left, so 13 becomes 8; right is inclusive,
    // hence the + 1 for the end.
    const long long x0 = rect.left & ~7, x1 = int64_t{rect.right} + 1;
    double error = 0.0, weight = 0.0;
    for (int r = rect.top; r <= rect.bottom; ++r) {
        __m256d e = _mm256_setzero_pd(), w = _mm256_setzero_pd();
        guts(r, reference->data, warped->data, -1, reference->stride, reference->rowPitch, x0, x1, e, w);
        alignas(32) double el[4], wl[4];
        _mm256_store_pd(el, e);
        _mm256_store_pd(wl, w);
        // The row's sums lie spread over the four vector lanes and are folded into the totals
        // here.
        for (int l = 0; l < 4; ++l) {
            error += el[l];
            weight += wl[l];
        }
    }
    // Also catches a NaN weight, which a plain test for <= 0 would let through.
    if (!(weight > 0.0)) return kNoMatch;
    // One of the channels is the weight plane, so it is left out of the mean: error 60 with weight
    // 10 and 4 channels gives 60 / (10 * 3) = 2.
    return error / (weight * (reference->channels - 1));
}

int64_t ZRunPlanarGrid(ZPlanarMatch const& match, int64_t count, ZPlanarCandidateFn const& candidate,
                       double* bestFom) {
    *bestFom = kUnscored;
    // The pool takes int counts, so a larger grid is refused rather than cut short.
    if (!Usable(match) || count <= 0 || count > INT32_MAX) return -1;
    PlanarGridTask task(match, count, candidate);
    if (!task.Ready()) return -1;
    if (count > 1)
        RunParallelTask(&task, 0, static_cast<int>(count), 1);
    else
        task.Run(0, 1, 0);
    const GridBest best = task.Best();
    if (best.index < 0 || !(best.fom < kUnscored)) return -1;
    *bestFom = best.fom;
    return best.index;
}

ZPlanarRefineFOM::ZPlanarRefineFOM(ZPlanarMatch const& match) : match_(match) {
    // Stays null for an unusable match, and every evaluation then gives 1000. Method 0 needs one
    // row, the whole warp the full patch height.
    if (Usable(match)) scratch_.reset(NewScratch(match, match.method == 0 ? 1 : PatchHeight(match)));
}

ZPlanarRefineFOM::~ZPlanarRefineFOM() = default;

double ZPlanarRefineFOM::Evaluate(Vector const corners[4]) {
    if (!scratch_) return kNoMatch;
    if (match_.method != 0) return WholeWarpFOM(match_, scratch_.get(), corners, 1);
    return ZParWarpFOM(match_.reference, scratch_.get(), match_.current, corners, match_.perspective,
                       PatchWidth(match_), PatchHeight(match_), match_.rect, nullptr);
}

bool ZPlanarRefineFOM::Recall(Vector const corners[4], double* fom) const {
    // Compares bits and not values: 0.0 and -0.0 count as different, which costs only a new
    // evaluation.
    for (int k = 0; k < keptCount_; ++k)
        if (std::memcmp(kept_[k].corners, corners, sizeof kept_[k].corners) == 0) {
            *fom = kept_[k].fom;
            return true;
        }
    return false;
}

void ZPlanarRefineFOM::Keep(Vector const corners[4], double fom) {
    Kept& slot = kept_[nextKept_];
    std::copy(corners, corners + 4, slot.corners);
    slot.fom = fom;
    // The slots form a ring: the ninth figure kept overwrites the first.
    nextKept_ = (nextKept_ + 1) % kKept;
    keptCount_ = std::min(keptCount_ + 1, kKept);
}

double ZPlanarRefineFOM::operator()(Vector const corners[4]) {
    double fom;
    if (Recall(corners, &fom)) return fom;
    fom = Evaluate(corners);
    Keep(corners, fom);
    return fom;
}

void ZPlanarRefineFOM::Several(Vector const* corners, int count, double* out) {
    // The whole-warp methods share the single scratch image, so their candidates go one after
    // another.
    if (!scratch_ || match_.method != 0) {
        for (int k = 0; k < count; ++k) out[k] = (*this)(corners + 4 * k);
        return;
    }
    // The candidates not kept are compared side by side.
    std::vector<Vector> fresh;
    std::vector<int> freshAt;
    for (int k = 0; k < count; ++k)
        if (!Recall(corners + 4 * k, out + k)) {
            // fresh and freshAt grow together: the i-th group of four corners belongs to output
            // freshAt[i].
            fresh.insert(fresh.end(), corners + 4 * k, corners + 4 * k + 4);
            freshAt.push_back(k);
        }
    if (freshAt.empty()) return;
    std::vector<double> foms(freshAt.size());
    ZParWarpFOMs(match_.reference, scratch_.get(), match_.current, fresh.data(),
                 static_cast<int>(freshAt.size()), match_.perspective, PatchWidth(match_),
                 PatchHeight(match_), match_.rect, foms.data());
    // Kept only after the whole batch is scored, so equal candidates within one batch are each
    // compared; of more than eight new figures the last eight remain.
    for (size_t i = 0; i < freshAt.size(); ++i) {
        out[freshAt[i]] = foms[i];
        Keep(corners + 4 * freshAt[i], foms[i]);
    }
}
