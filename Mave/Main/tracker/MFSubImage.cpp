#include "Mave/Main/tracker/MFSubImage.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/tracker/MFImage.h"

namespace {

constexpr int kPhases = 64;

// A kernel table: b x b weights per phase, phase (py, px) at float (py 64 + px) floatsPerPhase.
struct Kernel {
    const float* table;
    int floatsPerPhase;
    int width;   // b
    int margin;  // d
};

const float* BilinearTable() {
    static const std::array<float, kPhases* kPhases* 4> table = [] {
        std::array<float, kPhases * kPhases * 4> t{};
        for (int py = 0; py < kPhases; ++py)
            for (int px = 0; px < kPhases; ++px) {
                const float fy = py / float(kPhases), fx = px / float(kPhases);
                float* entry = t.data() + (py * kPhases + px) * 4;
                entry[0] = (1 - fy) * (1 - fx);
                entry[1] = (1 - fy) * fx;
                entry[2] = fy * (1 - fx);
                entry[3] = fy * fx;
            }
        return t;
    }();
    return table.data();
}

constexpr Kernel kBilinear{nullptr, 4, 2, 0};

// The kernel of filter; bilinear when its table cannot be built.
Kernel KernelOf(int filter) {
    Kernel k = kBilinear;
    if (filter == 1) {
        BuildLanc2Filter();
        k = {flanc2_filter, 16, 4, 1};
    } else if (filter == 2) {
        BuildLanc3Filter();
        k = {flanc3_filter, 40, 6, 2};
    } else if (filter == 3) {
        BuildMitch2Filter();
        k = {fmitch2_filter, 16, 4, 1};
    }
    if (!k.table) k = {BilinearTable(), 4, 2, 0};
    return k;
}

constexpr int kMaxSteps = 8;  // magnification 8
constexpr int kMaxTaps = 36;  // Lanczos-3

struct Tap {
    int offset;  // floats from the kernel's top-left source pixel
    float weight;
};

// The kernel sum of the source pixels around corner, the taps in order; then the same for 8 times n
// consecutive corners at once (up to 64, one vector of sums each), each lane summed in the same order,
// so that all give the same value.
float KernelSum(const Tap* taps, int count, const float* corner) {
    float sum = 0;
    for (int t = 0; t < count; ++t) sum += taps[t].weight * corner[taps[t].offset];
    return sum;
}

constexpr int kLanes = 8;
constexpr int kChunkVectors = 8;  // 64 corners

template <int vectors>
void KernelSums(const Tap* taps, int count, const float* corner, float* out) {
    __m256 sums[vectors];
    for (auto& v : sums) v = _mm256_setzero_ps();
    for (int t = 0; t < count; ++t) {
        const __m256 weight = _mm256_set1_ps(taps[t].weight);
        const float* at = corner + taps[t].offset;
        for (int v = 0; v < vectors; ++v)
            sums[v] = _mm256_add_ps(sums[v], _mm256_mul_ps(weight, _mm256_loadu_ps(at + v * kLanes)));
    }
    for (int v = 0; v < vectors; ++v) _mm256_storeu_ps(out + v * kLanes, sums[v]);
}

using KernelSumsFn = void (*)(const Tap*, int, const float*, float*);
constexpr KernelSumsFn kKernelSums[kChunkVectors] = {KernelSums<1>, KernelSums<2>, KernelSums<3>,
                                                     KernelSums<4>, KernelSums<5>, KernelSums<6>,
                                                     KernelSums<7>, KernelSums<8>};

class MFImageSRTask : public ParallelTask {
  public:
    MFImageSRTask(const MFImage& source, MFImage& out, const Kernel& kernel, int shift, int c0, int c1,
                  int r0)
        : source(source), out(out), kernel(kernel), shift(shift), c0(c0), c1(c1), r0(r0) {
        for (int v = 0; v < 1 << shift; ++v) BuildTaps(v * (kPhases >> shift), kernel.width, phaseTaps[v]);
    }

    void Run(int first, int count, int) override {
        for (int j = first; j < first + count; ++j) Row(j);
    }

  private:
    // The non-zero weights of each horizontal phase at vertical phase py, in kernel rows 0 .. rows - 1,
    // with their places from the kernel's corner.
    struct PhaseTaps {
        Tap taps[kMaxSteps][kMaxTaps];
        int count[kMaxSteps];
    };

    void BuildTaps(int py, int rows, PhaseTaps& out) const {
        const int steps = 1 << shift, phaseStep = kPhases >> shift, b = kernel.width;
        for (int l = 0; l < steps; ++l) {
            const float* w = kernel.table + (py * kPhases + l * phaseStep) * kernel.floatsPerPhase;
            out.count[l] = 0;
            for (int i = 0; i < rows; ++i)
                for (int m = 0; m < b; ++m)
                    if (w[i * b + m] != 0)
                        out.taps[l][out.count[l]++] = {i * source.stride + m, w[i * b + m]};
        }
    }

    const float* SourceAt(int row, int column) const {
        return source.data + static_cast<int64_t>(row - source.extent[1]) * source.stride +
               (column - source.extent[0]);
    }

    // Output row j: source row r0 + (j >> shift) at vertical phase (j mod 2^shift) 64 / 2^shift.
    void Row(int j) const {
        const int steps = 1 << shift, phaseStep = kPhases >> shift;
        const int r = r0 + (j >> shift), py = (j & (steps - 1)) * phaseStep;
        const int b = kernel.width, d = kernel.margin;
        const int rows = std::min(b, source.extent[3] - (r - d));  // kernel rows inside the buffer
        // Near the end of the buffer, fewer kernel rows than the phase's own taps.
        PhaseTaps edgeTaps;
        const PhaseTaps* rowTaps = &phaseTaps[j & (steps - 1)];
        if (rows < b) {
            BuildTaps(py, rows, edgeTaps);
            rowTaps = &edgeTaps;
        }
        const auto& taps = rowTaps->taps;
        const auto& tapCount = rowTaps->count;
        float* dst = out.data + static_cast<int64_t>(j) * out.stride;
        const int columns = c1 - c0 - 1;  // source columns that start a run of 2^shift outputs
        const float* corner = SourceAt(r - d, c0 - d);
        int k = 0;
        const auto spread = [&](int l, int n, const float* sums) {
            for (int i = 0; i < n; ++i) dst[((k + i) << shift) + l] = sums[i];
        };
        alignas(32) float sums[kLanes * kChunkVectors];
        while (k + kLanes <= columns) {
            const int vectors = std::min(kChunkVectors, (columns - k) / kLanes);
            for (int l = 0; l < steps; ++l) {
                kKernelSums[vectors - 1](taps[l], tapCount[l], corner + k, sums);
                spread(l, vectors * kLanes, sums);
            }
            k += vectors * kLanes;
        }
        for (; k < columns; ++k)
            for (int l = 0; l < steps; ++l)
                dst[(k << shift) + l] = KernelSum(taps[l], tapCount[l], corner + k);
        dst[columns << shift] = *SourceAt(r, c1 - 1);
    }

    const MFImage& source;
    MFImage& out;
    const Kernel& kernel;
    int shift, c0, c1, r0;
    PhaseTaps phaseTaps[kMaxSteps];  // by vertical phase, all kernel rows
};

}  // namespace

int MagnificationShift(int f) { return f == 2 ? 1 : f == 4 ? 2 : f == 8 ? 3 : 0; }

int KernelMargin(int filter) { return filter == 2 ? 2 : filter == 1 || filter == 3 ? 1 : 0; }

MFImage* GetMFSubImage(const MFImage* source, int f, int filter, const QvRect& rect) {
    if (!source) return nullptr;
    const int s = MagnificationShift(f), steps = 1 << s;
    Kernel kernel = KernelOf(filter);
    if (source->width < kernel.width || source->height < kernel.width) kernel = KernelOf(0);
    const int d = kernel.margin;
    const int* e = source->extent;
    const int c0 = d + std::max(e[0], (rect.left >> s) - d);
    const int c1 = std::min(d + ((rect.right + steps - 2) >> s) + 1, e[2]) - d;
    const int r0 = d + std::max(e[1], (rect.top >> s) - d);
    const int r1 = std::min(d + ((rect.bottom + steps - 2) >> s) + 1, e[3]) - d;
    if (c1 - c0 < 1 || r1 - r0 < 1) return nullptr;
    const QvRect extent{c0 << s, r0 << s, ((c1 - 1) << s) + 1, ((r1 - 1) << s) + 1};
    MFImage* out =
        NewMFImage(extent, ((source->frameWidth - 1) << s) + 1, ((source->frameHeight - 1) << s) + 1);
    if (!out) return nullptr;

    MFImageSRTask task(*source, *out, kernel, s, c0, c1, r0);
    const int threads = std::max(1, ParallelServer::numThreads());
    RunParallelTask(&task, 0, out->height, (out->height + 2 * threads - 1) / (2 * threads));

    const int x0 = std::max(rect.left, extent.left), y0 = std::max(rect.top, extent.top);
    out->window[0] = x0;
    out->window[1] = y0;
    out->window[2] = std::max(x0, std::min(rect.right, extent.right));
    out->window[3] = std::max(y0, std::min(rect.bottom, extent.bottom));
    out->width = out->window[2] - x0;
    out->height = out->window[3] - y0;
    out->offset = (y0 - extent.top) * out->stride + (x0 - extent.left);
    return out;
}
