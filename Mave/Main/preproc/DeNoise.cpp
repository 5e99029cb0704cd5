// The denoise stage: damped Jacobi relaxation of every channel towards the minimum of
// (u - f)^2 + a·|grad u|^2, on float copies of the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/numerics/DeNoizeLine.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

constexpr int kRowStart = 8;  // floats before a working row's first value (room for the left border)
constexpr int kSlotDoubles = 8;  // one per-thread maximum per 64-byte line

// 64-byte aligned, zeroed floats; null when memory runs out.
struct AlignedFloats {
    float* data = nullptr;
    explicit AlignedFloats(int64_t count) {
        const size_t bytes = (static_cast<size_t>(count) * sizeof(float) + 63) & ~size_t{63};
        data = static_cast<float*>(aligned_alloc(64, bytes));
        if (data) memset(data, 0, bytes);
    }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    ~AlignedFloats() { free(data); }
};

// One row step of the next iterate: DeNoizeLine, then the source's first and last pixel put back into
// the output's borders, which stay those of the source through the iterations.
double RowStep(float* up, float* row, float* down, int n, float* orig, double a, double omega, float* out) {
    const double change = DeNoizeLine(up, row, down, n, orig, a, omega, out);
    memcpy(out - 3, orig, 3 * sizeof(float));
    memcpy(out + n, orig + n - 3, 3 * sizeof(float));
    return change;
}

// One iteration over rows of the current iterate into the next, each thread keeping its largest change.
class DenoiseTask : public ParallelTask {
  public:
    DenoiseTask(float* source, int stride, int floatsPerRow, int rows, double a, int threads)
        : source_(source), stride_(stride), n_(floatsPerRow), rows_(rows), a_(a),
          threads_(threads > 0 ? threads : 1),
          maxima_(static_cast<double*>(aligned_alloc(64, static_cast<size_t>(threads_) * 64))) {}
    ~DenoiseTask() override { free(maxima_); }
    DenoiseTask(const DenoiseTask&) = delete;
    DenoiseTask& operator=(const DenoiseTask&) = delete;

    bool Ok() const { return maxima_ != nullptr; }

    // Zeroes the per-thread maxima and sets what the next Run reads and writes.
    void Begin(float* current, float* next, double omega) {
        current_ = current;
        next_ = next;
        omega_ = omega;
        memset(maxima_, 0, static_cast<size_t>(threads_) * 64);
    }

    void Run(int first, int count, int thread) override {
        double& largest = maxima_[static_cast<size_t>(thread) * kSlotDoubles];
        for (int y = first; y < first + count; ++y) {
            float* row = Row(current_, y);
            float* up = y > 0 ? Row(current_, y - 1) : row;
            float* down = y + 1 < rows_ ? Row(current_, y + 1) : row;
            const double change = RowStep(up, row, down, n_, source_ + static_cast<int64_t>(y) * stride_, a_,
                                          omega_, Row(next_, y));
            if (change > largest) largest = change;
        }
    }

    double Largest() const {
        double m = 0;
        for (int t = 0; t < threads_; ++t)
            if (maxima_[static_cast<size_t>(t) * kSlotDoubles] > m) m = maxima_[static_cast<size_t>(t) * kSlotDoubles];
        return m;
    }

  private:
    float* Row(float* copy, int y) const { return copy + static_cast<int64_t>(y) * stride_ + kRowStart; }

    float* source_;
    float* current_ = nullptr;
    float* next_ = nullptr;
    int stride_;
    int n_;
    int rows_;
    double a_;
    double omega_ = 0;
    int threads_;
    double* maxima_;
};

struct Limits {
    int iterations;
    double threshold;
};

Limits LimitsFor(const ImgBuffer* image) {
    if (image->IsFloat()) return {200, 0.0001220703125};
    if (image->Is16Bit()) return {150, 0.000244140625};
    return {100, 0.00048828125};
}

double Omega(int k) { return k < 6 ? double{0.6f} : 0.8; }

// Reads every source row into f and into the working copy, borders included.
void Load(const ImgBuffer* image, float* f, float* work, int stride) {
    const int w = image->Wid(), n = 3 * w;
    std::vector<FPixel> row(w);
    for (int y = 0; y < image->Hei(); ++y) {
        image->GetPix(0, y, w, row.data());
        float* src = f + static_cast<int64_t>(y) * stride;
        memcpy(src, row.data(), n * sizeof(float));
        float* dst = work + static_cast<int64_t>(y) * stride + kRowStart;
        memcpy(dst, src, n * sizeof(float));
        memcpy(dst - 3, src, 3 * sizeof(float));
        memcpy(dst + n, src + n - 3, 3 * sizeof(float));
    }
}

// Iterations on the calling thread, in place in work; the old row is kept in one of two alternating
// row buffers so the row below still sees it. Returns the iterations run.
int RelaxInPlace(float* f, float* work, int stride, int w, int h, double a, const Limits& limits) {
    AlignedFloats buffers(2 * int64_t{stride});
    if (!buffers.data) return -1;
    const int n = 3 * w;
    int k = 0;
    for (;; ++k) {
        double change = 0;
        for (int y = 0; y < h; ++y) {
            float* row = work + static_cast<int64_t>(y) * stride;
            float* old = buffers.data + (y & 1) * stride;
            memcpy(old, row, stride * sizeof(float));
            float* up = y > 0 ? buffers.data + ((y - 1) & 1) * stride + kRowStart : old + kRowStart;
            float* down = y + 1 < h ? row + stride + kRowStart : old + kRowStart;
            const double c = RowStep(up, old + kRowStart, down, n, f + static_cast<int64_t>(y) * stride, a,
                                     Omega(k), row + kRowStart);
            if (c > change) change = c;
        }
        if (limits.threshold > change || k + 1 >= limits.iterations) break;
    }
    return k + 1;
}

// Iterations on the pool between two working copies; work ends on the final iterate.
int RelaxPooled(float* f, float*& work, float* other, int stride, int w, int h, double a, const Limits& limits) {
    const int threads = ParallelServer::numThreads();
    DenoiseTask task(f, stride, 3 * w, h, a, threads);
    if (!task.Ok()) return -1;
    const int chunk = (h + 4 * threads - 1) / (4 * threads);
    int k = 0;
    for (;; ++k) {
        task.Begin(work, other, Omega(k));
        RunParallelTask(&task, 0, h, chunk);
        std::swap(work, other);
        if (limits.threshold > task.Largest() || k + 1 >= limits.iterations) break;
    }
    return k + 1;
}

}  // namespace

ImgBuffer* PrepareImpl::DeNoise(ImgBuffer* image, double a, int owned, int parallel, int* iterations) {
    const int w = image->Wid(), h = image->Hei();
    ImgBuffer* result = image;
    if (owned) {
        image->EnsureOwned();
    } else {
        result = MakeMatchingBuffer(w, h, image);
        CopyAlphaRows(image, WholeImage(image), result);
    }
    int runs = 0;
    if (w > 0 && h > 0) {
        const int stride = static_cast<int>((3 * int64_t{w} + 34) & ~int64_t{15});
        const int64_t floats = int64_t{stride} * h;
        const bool pooled = parallel && task_server && ParallelServer::numThreads() > 0;
        AlignedFloats f(floats), work(floats), other(pooled ? floats : 0);
        std::vector<FPixel> row(w);
        if (f.data && work.data && (!pooled || other.data)) {
            Load(image, f.data, work.data, stride);
            const Limits limits = LimitsFor(image);
            float* last = work.data;
            runs = pooled ? RelaxPooled(f.data, last, other.data, stride, w, h, a, limits)
                          : RelaxInPlace(f.data, work.data, stride, w, h, a, limits);
            if (runs > 0)
                for (int y = 0; y < h; ++y) {
                    memcpy(row.data(), last + static_cast<int64_t>(y) * stride + kRowStart, 3 * w * sizeof(float));
                    result->SetPix(0, y, w, row.data());
                }
        }
        if (runs <= 0) {
            // Without working storage the source passes through unchanged.
            runs = 0;
            if (result != image)
                for (int y = 0; y < h; ++y) {
                    image->GetPix(0, y, w, row.data());
                    result->SetPix(0, y, w, row.data());
                }
        }
    }
    if (iterations) *iterations = runs;
    return result;
}
