#include "Mave/Main/planar/ZWarpFOM.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/planar/ZWarpCompareRow.h"
#include "Rin/AlignedMemory.h"

namespace {

constexpr double kNoMatch = 1000.0;
// How much a weight bound is widened so that the rounding of the figure of merit's sums stays inside it.
constexpr double kBoundMargin = 1.001;
// Cut-offs from here on never stop a comparison.
constexpr double kUnbounded = 1e300;

// One thread's sums: four lanes of absolute error, four of weight.
struct alignas(64) FOMLanes {
    double error[4];
    double weight[4];
};

// What every row of one comparison needs.
struct FOMJob {
    ZWarpMap map;
    // The column terms of the rectangle's blocks of eight; null when memory ran out.
    std::unique_ptr<ZWarpColumnTerms[]> terms;
    const ResampleData* source;
    const ZPImage* ref;
    ZWarpCompareRowFn compare;
    QvRect rect;
};

FOMJob MakeJob(const ResampleData* source, const Vector corners[4], int perspective, int w, int h,
               const ZPImage* ref, const QvRect& rect) {
    FOMJob job{ZMakeWarpMap(source, corners, perspective, w, h),
               nullptr,
               source,
               ref,
               ZWarpCompareRowFor(source),
               rect};
    job.terms.reset(new (std::nothrow) ZWarpColumnTerms[(rect.right >> 3) - (rect.left >> 3) + 1]);
    if (job.terms) ZWarpMakeColumnTerms(job.map, rect.left, rect.right, job.terms.get());
    return job;
}

// Adds the sums of rows first .. first + count - 1, each formed from zero, to lanes; a job without its
// column terms adds nothing, so that it gives no match.
void AddRows(const FOMJob& job, int first, int count, FOMLanes* lanes) {
    if (!job.terms) return;
    for (int r = first; r < first + count; ++r) {
        __m256d error = _mm256_setzero_pd(), weight = _mm256_setzero_pd();
        job.compare(job.map, job.terms.get(), job.source, job.ref, r, job.rect.left, job.rect.right, error,
                    weight);
        _mm256_store_pd(lanes->error, _mm256_add_pd(_mm256_load_pd(lanes->error), error));
        _mm256_store_pd(lanes->weight, _mm256_add_pd(_mm256_load_pd(lanes->weight), weight));
    }
}

// The figure of merit of the lanes of all blocks, added block by block in order, so that per-row blocks
// give the sums of one serial pass.
double Merit(const FOMLanes* lanes, int blocks, int channels, double* weightSum) {
    FOMLanes total{};
    for (int b = 0; b < blocks; ++b)
        for (int l = 0; l < 4; ++l) {
            total.error[l] += lanes[b].error[l];
            total.weight[l] += lanes[b].weight[l];
        }
    double error = 0.0, weight = 0.0;
    for (int l = 0; l < 4; ++l) {
        error += total.error[l];
        weight += total.weight[l];
    }
    if (weightSum) *weightSum = weight;
    return weight == 0.0 ? kNoMatch : error / (weight * (channels - 1));
}

double NoMatch(double* weightSum) {
    if (weightSum) *weightSum = 0.0;
    return kNoMatch;
}

double SerialMerit(const FOMJob& job, double* weightSum) {
    FOMLanes lanes{};
    AddRows(job, job.rect.top, job.rect.bottom - job.rect.top + 1, &lanes);
    return Merit(&lanes, 1, job.ref->channels, weightSum);
}

// SerialMerit that stops with +infinity as soon as the error summed so far exceeds errorLimit. The rows
// are summed in the same order, so a finished comparison gives SerialMerit's value.
double CappedSerialMerit(const FOMJob& job, double errorLimit) {
    FOMLanes lanes{};
    for (int r = job.rect.top; r <= job.rect.bottom; ++r) {
        AddRows(job, r, 1, &lanes);
        const double error = lanes.error[0] + lanes.error[1] + lanes.error[2] + lanes.error[3];
        if (error > errorLimit) return std::numeric_limits<double>::infinity();
    }
    return Merit(&lanes, 1, job.ref->channels, nullptr);
}

// The largest weight plane 0 of a weighted source holds, 1 for an unweighted one; -1 when a weight is
// negative or not finite.
double MostSourceWeight(const ResampleData* source) {
    if (source->channels != 2 && source->channels != 4) return 1.0;
    const char* base = reinterpret_cast<const char*>(source->base);
    double most = 0.0;
    for (int y = static_cast<int>(source->minY); y <= static_cast<int>(source->maxY); ++y) {
        const float* row = reinterpret_cast<const float*>(base + int64_t{y} * source->rowBytes);
        for (int x = static_cast<int>(source->minX); x <= static_cast<int>(source->maxX); ++x) {
            if (!(row[x] >= 0.0f) || !std::isfinite(row[x])) return -1.0;
            most = std::max(most, double{row[x]});
        }
    }
    return most;
}

// Whether ref and scratch share one layout with the planes the warp of source writes.
bool Comparable(const ZPImage* ref, const ZPImage* scratch, const ResampleData* source,
                const Vector* corners) {
    if (!ref || !scratch || !ZCanWarp(source, corners, ref)) return false;
    return scratch->channels == ref->channels && scratch->stride == ref->stride &&
           scratch->rowPitch == ref->rowPitch;
}

// Row r of job k is summed into block k * rows + r - rect.top of the lanes, so the totals do not depend on
// which worker took which row.
class ZParWarpFOMTask : public ParallelTask {
  public:
    ZParWarpFOMTask(const FOMJob* jobs, int count, int rows)
        : jobs_(jobs),
          rows_(rows),
          lanes_(static_cast<FOMLanes*>(_aligned_malloc(sizeof(FOMLanes) * rows * count, 64))) {
        if (lanes_) std::uninitialized_fill_n(lanes_, rows * count, FOMLanes{});
    }
    ZParWarpFOMTask(const ZParWarpFOMTask&) = delete;
    ZParWarpFOMTask& operator=(const ZParWarpFOMTask&) = delete;
    ~ZParWarpFOMTask() override { _aligned_free(lanes_); }

    // Null when memory ran out; job k's rows from k * rows on.
    const FOMLanes* Lanes() const { return lanes_; }
    void Run(int first, int count, int) override {
        for (int i = first; i < first + count; ++i) {
            const FOMJob& job = jobs_[i / rows_];
            AddRows(job, job.rect.top + i % rows_, 1, lanes_ + i);
        }
    }

  private:
    const FOMJob* jobs_;
    int rows_;
    FOMLanes* lanes_;
};

// Rows per pooled chunk: about four chunks per worker, so that the pool's hand-out costs little beside the
// rows while the last chunks still even out the workers. Each row has its own sums, so the chunking
// changes no bit of the result.
int RowChunk(int rows, int threads) {
    constexpr int kChunksPerThread = 4;
    return std::max(1, rows / (threads * kChunksPerThread));
}

// The figures of merit of count jobs over rows rows each on the pool; weightSum (when not null) receives
// the first job's total weight.
void PooledMerits(const FOMJob* jobs, int count, int rows, double* out, double* weightSum) {
    const int threads = ParallelServer::numThreads() > 0 ? ParallelServer::numThreads() : 1;
    const int channels = jobs[0].ref->channels;
    ZParWarpFOMTask task(jobs, count, rows);
    if (!task.Lanes()) {
        for (int k = 0; k < count; ++k) out[k] = SerialMerit(jobs[k], k == 0 ? weightSum : nullptr);
        return;
    }
    RunParallelTask(&task, 0, rows * count, RowChunk(rows * count, threads));
    for (int k = 0; k < count; ++k)
        out[k] = Merit(task.Lanes() + int64_t{k} * rows, rows, channels, k == 0 ? weightSum : nullptr);
}

// ZParWarpFOM's checks, which depend on the corners only through their being given.
bool PooledComparable(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const* corners,
                      int w, int h, QvRect const& rect) {
    if (!Comparable(ref, scratch, source, corners)) return false;
    ZWarpTakeLevels(scratch, source);
    return rect.top <= rect.bottom && rect.left <= rect.right && ZWarpRectFits(rect, w, h, ref);
}

}  // namespace

double ZParWarpFOM(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const corners[4],
                   int perspective, int w, int h, QvRect const& rect, double* weightSum) {
    if (!PooledComparable(ref, scratch, source, corners, w, h, rect)) return NoMatch(weightSum);
    const FOMJob job = MakeJob(source, corners, perspective, w, h, ref, rect);
    double fom = kNoMatch;
    PooledMerits(&job, 1, rect.bottom - rect.top + 1, &fom, weightSum);
    return fom;
}

void ZParWarpFOMs(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const* corners,
                  int count, int perspective, int w, int h, QvRect const& rect, double* out) {
    if (count <= 0) return;
    std::vector<FOMJob> jobs;
    if (PooledComparable(ref, scratch, source, corners, w, h, rect)) {
        jobs.reserve(count);
        for (int k = 0; k < count; ++k)
            jobs.push_back(MakeJob(source, corners + 4 * k, perspective, w, h, ref, rect));
    }
    if (jobs.empty()) {
        std::fill(out, out + count, kNoMatch);
        return;
    }
    PooledMerits(jobs.data(), count, rect.bottom - rect.top + 1, out, nullptr);
}

namespace {

// ZSerWarpFOM's checks and job; false gives 1000.
bool SerialJob(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const corners[4],
               int perspective, int w, int h, int scratchRow, QvRect const& rect, FOMJob* job) {
    if (!Comparable(ref, scratch, source, corners) || scratchRow < 0 || scratchRow >= scratch->height)
        return false;
    if (rect.left >= rect.right || rect.top >= rect.bottom || !ZWarpRectFits(rect, w, h, ref)) return false;
    ZWarpTakeLevels(scratch, source);
    *job = MakeJob(source, corners, perspective, w, h, ref, rect);
    return true;
}

}  // namespace

double ZSerWarpFOM(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const corners[4],
                   int perspective, int w, int h, int scratchRow, QvRect const& rect, double* weightSum) {
    FOMJob job;
    if (!SerialJob(ref, scratch, source, corners, perspective, w, h, scratchRow, rect, &job))
        return NoMatch(weightSum);
    return SerialMerit(job, weightSum);
}

double ZWarpFOMWeightBound(ZPImage const* ref, ResampleData const* source, QvRect const& rect) {
    if (!ref || !source || rect.left >= rect.right || rect.top >= rect.bottom ||
        !ZWarpRectFits(rect, ref->width, ref->height, ref))
        return 0.0;
    const double most = MostSourceWeight(source);
    if (most < 0.0) return 0.0;
    double sum = 0.0;
    for (int r = rect.top; r <= rect.bottom; ++r) {
        const float* row = ref->data + int64_t{r} * ref->rowPitch;
        for (int x = rect.left; x <= rect.right; ++x) {
            if (!(row[x] >= 0.0f) || !std::isfinite(row[x])) return 0.0;
            sum += row[x];
        }
    }
    return sum * most * kBoundMargin;
}

double ZSerWarpFOMBelow(ZPImage const* ref, ZPImage* scratch, ResampleData const* source,
                        Vector const corners[4], int perspective, int w, int h, int scratchRow,
                        QvRect const& rect, double weightBound, double cutoff) {
    FOMJob job;
    if (!SerialJob(ref, scratch, source, corners, perspective, w, h, scratchRow, rect, &job)) return kNoMatch;
    if (!(weightBound > 0.0) || !(cutoff < kUnbounded)) return SerialMerit(job, nullptr);
    return CappedSerialMerit(job, cutoff * weightBound * (ref->channels - 1));
}
