#include "Mave/Main/tracker/MFSubImage.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "Mave/Base/CpuFeatures.h"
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

constexpr int kMaxShift = 3;  // magnification 8
constexpr int kMaxSteps = 1 << kMaxShift;
constexpr int kMaxTaps = 36;  // Lanczos-3
constexpr int kMaxGroup = 4;

// Horizontal phases whose non-zero weights lie on the same source pixels, summed together so that their
// sums run side by side and share the pixel loads: offsets are floats from the kernel's top-left source
// pixel, weights[p] the weights of phase phases[p] in the same order.
struct TapGroup {
    int count;
    int size;
    int phases[kMaxGroup];
    int offsets[kMaxTaps];
    float weights[kMaxGroup][kMaxTaps];
};

// The groups of one vertical phase, all its horizontal phases in them.
struct RowTaps {
    TapGroup groups[kMaxSteps];
    int groupCount;
};

// Rows are made in chunks of up to 64 source columns: for each horizontal phase the kernel sums of the
// chunk's corners (one vector of sums per lanes corners, every lane adding its taps in order from 0, so
// that each value is the plain sum of the taps), then the phases interleaved into output order.
constexpr int kChunkColumns = 64;
constexpr int kMaxVectors = kChunkColumns / 8;

using GroupSumsFn = void (*)(const TapGroup& group, const float* corner, int lastLanes, float* sums);
using InterleaveFn = void (*)(const float* sums, int corners, float* dst);

// The vector kernels of one instruction set. sums[size - 1][vectors - 1] writes the sums of a group's
// phases for vectors x lanes consecutive corners (phase l's at sums + l 64), the last vector's loads
// masked to its first lastLanes corners (the rest of the row may lie outside the buffer); groups of size
// phases take at most passVectors[size - 1] vectors at a time, so that their sums stay in registers.
// interleave[shift] reads the sums of the 2^shift phases of corners corners and writes
// dst[(c << shift) + l] for each, nothing past them (the output row may end within a vector).
struct RowKernels {
    int lanes;
    std::array<int, kMaxGroup> passVectors;
    std::array<std::array<GroupSumsFn, kMaxVectors>, kMaxGroup> sums;
    std::array<InterleaveFn, kMaxShift + 1> interleave;
};

// AVX: eight lanes. The mask of the first lastLanes lanes is read from kFirstLanes at 8 - lastLanes.
alignas(64) constexpr int32_t kFirstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Phase p's weight of tap t times vector v's pixels at the tap (the last vector's loads masked).
template <int vectors, int p, int v>
__m256 Term8(const TapGroup& group, int t, const float* at, __m256i keep) {
    const __m256 pixels =
        v == vectors - 1 ? _mm256_maskload_ps(at + v * 8, keep) : _mm256_loadu_ps(at + v * 8);
    return _mm256_mul_ps(_mm256_broadcast_ss(&group.weights[p][t]), pixels);
}

// Sum a is phase a / vectors, vector a % vectors; unrolled by the pack, so that the sums stay in
// registers (the compiler keeps an array of them in memory when it unrolls loops over them itself).
template <int vectors, int... a>
void UnrolledSums8(const TapGroup& group, const float* corner, int lastLanes, float* out,
                   std::integer_sequence<int, a...>) {
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - lastLanes));
    __m256 sums[] = {(static_cast<void>(a), _mm256_setzero_ps())...};
    const int count = group.count;
    for (int t = 0; t < count; ++t) {
        const float* at = corner + group.offsets[t];
        ((sums[a] = _mm256_add_ps(sums[a], Term8<vectors, a / vectors, a % vectors>(group, t, at, keep))),
         ...);
    }
    (_mm256_storeu_ps(out + group.phases[a / vectors] * kChunkColumns + a % vectors * 8, sums[a]), ...);
}

template <int phases, int vectors>
void GroupSums8(const TapGroup& group, const float* corner, int lastLanes, float* out) {
    UnrolledSums8<vectors>(group, corner, lastLanes, out,
                           std::make_integer_sequence<int, phases * vectors>{});
}

template <int phases, int... v>
constexpr std::array<GroupSumsFn, kMaxVectors> GroupSums8For(std::integer_sequence<int, v...>) {
    return {GroupSums8<phases, v + 1>...};
}

// a0 b0 a1 b1 ... a7 b7 into lo and hi.
void Zip8(__m256 a, __m256 b, __m256& lo, __m256& hi) {
    const __m256 low = _mm256_unpacklo_ps(a, b), high = _mm256_unpackhi_ps(a, b);  // per 128-bit half
    lo = _mm256_permute2f128_ps(low, high, 0x20);
    hi = _mm256_permute2f128_ps(low, high, 0x31);
}

// The first keep floats of x to p (all of them when keep is 8 or more).
void Store8(float* p, __m256 x, int keep) {
    if (keep >= 8)
        _mm256_storeu_ps(p, x);
    else if (keep > 0)
        _mm256_maskstore_ps(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - keep)),
                            x);
}

// Interleaving 2^shift streams is shift rounds of zipping stream k with stream k + n / 2 into stream k
// twice as long: after round i, stream k holds the phases that agree with k in their low i bits.
template <int shift>
void Interleave8(const float* sums, int corners, float* dst) {
    constexpr int n = 1 << shift;
    for (int v = 0; v * 8 < corners; ++v) {
        __m256 x[n], y[n];
        for (int l = 0; l < n; ++l) x[l] = _mm256_loadu_ps(sums + l * kChunkColumns + v * 8);
        for (int round = 0; round < shift; ++round) {
            for (int k = 0; k < n / 2; ++k) Zip8(x[k], x[k + n / 2], y[2 * k], y[2 * k + 1]);
            std::copy(y, y + n, x);
        }
        const int keep = (corners - v * 8) << shift;  // outputs left in the row
        for (int q = 0; q < n; ++q) Store8(dst + (v * n + q) * 8, x[q], keep - q * 8);
    }
}

// As many vectors a pass as leave the sums, the pixels and the weight in the sixteen registers.
constexpr RowKernels kAvx{8,
                          {8, 4, 3, 2},
                          {GroupSums8For<1>(std::make_integer_sequence<int, 8>{}),
                           GroupSums8For<2>(std::make_integer_sequence<int, 4>{}),
                           GroupSums8For<3>(std::make_integer_sequence<int, 3>{}),
                           GroupSums8For<4>(std::make_integer_sequence<int, 2>{})},
                          {Interleave8<0>, Interleave8<1>, Interleave8<2>, Interleave8<3>}};

// AVX-512: sixteen lanes, four vectors to a chunk; as the AVX sums.
template <int vectors, int p, int v>
__attribute__((target("avx512f"))) __m512 Term16(const TapGroup& group, int t, const float* at,
                                                 __mmask16 keep) {
    const __m512 pixels =
        v == vectors - 1 ? _mm512_maskz_loadu_ps(keep, at + v * 16) : _mm512_loadu_ps(at + v * 16);
    return _mm512_mul_ps(_mm512_set1_ps(group.weights[p][t]), pixels);
}

template <int vectors, int... a>
__attribute__((target("avx512f"))) void UnrolledSums16(const TapGroup& group, const float* corner,
                                                       int lastLanes, float* out,
                                                       std::integer_sequence<int, a...>) {
    const __mmask16 keep = static_cast<__mmask16>((1u << lastLanes) - 1);
    __m512 sums[] = {(static_cast<void>(a), _mm512_setzero_ps())...};
    const int count = group.count;
    for (int t = 0; t < count; ++t) {
        const float* at = corner + group.offsets[t];
        ((sums[a] = _mm512_add_ps(sums[a], Term16<vectors, a / vectors, a % vectors>(group, t, at, keep))),
         ...);
    }
    (_mm512_storeu_ps(out + group.phases[a / vectors] * kChunkColumns + a % vectors * 16, sums[a]), ...);
}

template <int phases, int vectors>
__attribute__((target("avx512f"))) void GroupSums16(const TapGroup& group, const float* corner, int lastLanes,
                                                    float* out) {
    UnrolledSums16<vectors>(group, corner, lastLanes, out,
                            std::make_integer_sequence<int, phases * vectors>{});
}

template <int phases, int... v>
constexpr std::array<GroupSumsFn, kMaxVectors> GroupSums16For(std::integer_sequence<int, v...>) {
    return {GroupSums16<phases, v + 1>...};
}

// Lanes 0 to 7 and 8 to 15 of a and b in turn.
alignas(64) constexpr int32_t kZipLow[16] = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
alignas(64) constexpr int32_t kZipHigh[16] = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};

__attribute__((target("avx512f"))) void Zip16(__m512 a, __m512 b, __m512& lo, __m512& hi) {
    lo = _mm512_permutex2var_ps(a, _mm512_load_si512(kZipLow), b);
    hi = _mm512_permutex2var_ps(a, _mm512_load_si512(kZipHigh), b);
}

__attribute__((target("avx512f"))) void Store16(float* p, __m512 x, int keep) {
    if (keep >= 16)
        _mm512_storeu_ps(p, x);
    else if (keep > 0)
        _mm512_mask_storeu_ps(p, static_cast<__mmask16>((1u << keep) - 1), x);
}

template <int shift>
__attribute__((target("avx512f"))) void Interleave16(const float* sums, int corners, float* dst) {
    constexpr int n = 1 << shift;
    for (int v = 0; v * 16 < corners; ++v) {
        __m512 x[n], y[n];
        for (int l = 0; l < n; ++l) x[l] = _mm512_loadu_ps(sums + l * kChunkColumns + v * 16);
        for (int round = 0; round < shift; ++round) {  // as in Interleave8
            for (int k = 0; k < n / 2; ++k) Zip16(x[k], x[k + n / 2], y[2 * k], y[2 * k + 1]);
            std::copy(y, y + n, x);
        }
        const int keep = (corners - v * 16) << shift;
        for (int q = 0; q < n; ++q) Store16(dst + (v * n + q) * 16, x[q], keep - q * 16);
    }
}

// The sums, pixels and weight of a whole chunk fit the 32 registers.
constexpr RowKernels kAvx512{16,
                             {4, 4, 4, 4},
                             {GroupSums16For<1>(std::make_integer_sequence<int, 4>{}),
                              GroupSums16For<2>(std::make_integer_sequence<int, 4>{}),
                              GroupSums16For<3>(std::make_integer_sequence<int, 4>{}),
                              GroupSums16For<4>(std::make_integer_sequence<int, 4>{})},
                             {Interleave16<0>, Interleave16<1>, Interleave16<2>, Interleave16<3>}};

const RowKernels& RowKernelsHere() {
    CheckCPUFeatures();
    return cpu_features & kCpuAvx512F ? kAvx512 : kAvx;
}

class MFImageSRTask : public ParallelTask {
  public:
    MFImageSRTask(const MFImage& source, MFImage& out, const Kernel& kernel, int shift, int c0, int c1,
                  int r0)
        : source(source),
          out(out),
          kernel(kernel),
          kernels(RowKernelsHere()),
          shift(shift),
          c0(c0),
          c1(c1),
          r0(r0) {
        for (int v = 0; v < 1 << shift; ++v) BuildTaps(v * (kPhases >> shift), kernel.width, rowTaps[v]);
    }

    void Run(int first, int count, int) override {
        for (int j = first; j < first + count; ++j) Row(j);
    }

  private:
    // The non-zero weights of each horizontal phase at vertical phase py, in kernel rows 0 .. rows - 1, in
    // groups of phases on the same source pixels.
    void BuildTaps(int py, int rows, RowTaps& out) const {
        const int steps = 1 << shift, phaseStep = kPhases >> shift, b = kernel.width;
        out.groupCount = 0;
        for (int l = 0; l < steps; ++l) {
            const float* w = kernel.table + (py * kPhases + l * phaseStep) * kernel.floatsPerPhase;
            int offsets[kMaxTaps], count = 0;
            float weights[kMaxTaps];
            for (int i = 0; i < rows; ++i)
                for (int m = 0; m < b; ++m)
                    if (w[i * b + m] != 0) {
                        offsets[count] = i * source.stride + m;
                        weights[count++] = w[i * b + m];
                    }
            TapGroup* group = GroupOf(out, offsets, count);
            group->phases[group->size] = l;
            std::copy(weights, weights + count, group->weights[group->size++]);
        }
    }

    // The group of out with these places and room for a phase, else a new one.
    static TapGroup* GroupOf(RowTaps& out, const int* offsets, int count) {
        for (int g = 0; g < out.groupCount; ++g) {
            TapGroup& group = out.groups[g];
            if (group.size < kMaxGroup && group.count == count &&
                std::equal(offsets, offsets + count, group.offsets))
                return &group;
        }
        TapGroup& group = out.groups[out.groupCount++];
        group.count = count;
        group.size = 0;
        std::copy(offsets, offsets + count, group.offsets);
        return &group;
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
        RowTaps edgeTaps;
        const RowTaps* taps = &rowTaps[j & (steps - 1)];
        if (rows < b) {
            BuildTaps(py, rows, edgeTaps);
            taps = &edgeTaps;
        }
        float* dst = out.data + static_cast<int64_t>(j) * out.stride;
        const int columns = c1 - c0 - 1;  // source columns that start a run of 2^shift outputs
        const float* corner = SourceAt(r - d, c0 - d);
        for (int k = 0; k < columns; k += kChunkColumns)
            Chunk(*taps, corner + k, std::min(kChunkColumns, columns - k), dst + (k << shift));
        dst[columns << shift] = PhaseZero(*taps, corner + columns);
    }

    // The output of horizontal phase 0 at one corner, the last column's: its taps in the order a vector
    // lane adds them, so that it equals what the chunks would give.
    static float PhaseZero(const RowTaps& taps, const float* corner) {
        for (int g = 0; g < taps.groupCount; ++g) {
            const TapGroup& group = taps.groups[g];
            for (int p = 0; p < group.size; ++p) {
                if (group.phases[p] != 0) continue;
                float sum = 0;
                for (int t = 0; t < group.count; ++t) sum += group.weights[p][t] * corner[group.offsets[t]];
                return sum;
            }
        }
        return 0;
    }

    // The n << shift outputs of n consecutive corners (n up to 64) to dst.
    void Chunk(const RowTaps& taps, const float* corner, int n, float* dst) const {
        const int lanes = kernels.lanes, vectors = (n + lanes - 1) / lanes;
        const int lastLanes = n - (vectors - 1) * lanes;
        alignas(64) float sums[kMaxSteps * kChunkColumns];
        for (int g = 0; g < taps.groupCount; ++g) {
            const TapGroup& group = taps.groups[g];
            const int pass = kernels.passVectors[group.size - 1];
            for (int v = 0; v < vectors; v += pass) {
                const int count = std::min(pass, vectors - v);
                kernels.sums[group.size - 1][count - 1](
                    group, corner + v * lanes, v + count == vectors ? lastLanes : lanes, sums + v * lanes);
            }
        }
        kernels.interleave[shift](sums, n, dst);
    }

    const MFImage& source;
    MFImage& out;
    const Kernel& kernel;
    const RowKernels& kernels;
    int shift, c0, c1, r0;
    RowTaps rowTaps[kMaxSteps];  // by vertical phase, all kernel rows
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
