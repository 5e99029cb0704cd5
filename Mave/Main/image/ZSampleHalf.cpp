/*
 * Turns rows of half-float samples into planar float rows. Each public function fixes the channel
 * choice at compile time; SampleHalf then picks the converter from cpu_features for each row,
 * while the Fast functions go to the F16C one without a test. Both paths share SampleRow, which
 * converts a chunk into a small stack buffer and lets Emit spread it over the planes.
 */
#include "Mave/Main/image/ZSampleHalf.h"

#include <Imath/half.h>
#include <immintrin.h>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/planar/ZSampleTask.h"

namespace {

enum class Pick { kRGB, kR, kG, kB, kLuma, kMono };

// A full chunk holds 64 or 192 values, both multiples of 8, so only a row's last, shorter chunk
// can reach the scalar tail of ConvertF16C.
constexpr int kChunkPixels = 64;

// Writes n converted pixels (3 floats each, 1 for kMono) into the planes at out.
template <Pick pick>
void Emit(const float* px, int n, float* out, int stride) {
    if constexpr (pick == Pick::kMono) {
        for (int i = 0; i < n; ++i) out[i] = px[i];
    } else if constexpr (pick == Pick::kRGB) {
        for (int i = 0; i < n; ++i) {
            // The three planes of one row start stride floats apart, so the same x serves them
            // all.
            out[i] = px[3 * i];
            out[stride + i] = px[3 * i + 1];
            out[2 * stride + i] = px[3 * i + 2];
        }
    } else if constexpr (pick == Pick::kLuma) {
        for (int i = 0; i < n; ++i)
            out[i] = (px[3 * i] * 0.2126f + px[3 * i + 1] * 0.7152f) + px[3 * i + 2] * 0.0722f;
    } else {
        const int e = pick == Pick::kR ? 0 : pick == Pick::kG ? 1 : 2;
        for (int i = 0; i < n; ++i) out[i] = px[3 * i + e];
    }
}

void ConvertPortable(const half* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

// The attribute enables F16C for this function alone; it must run only on a CPU that has it.
__attribute__((target("f16c"))) void ConvertF16C(const half* in, float* out, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    // Single conversions finish the row without reading past it: 30 values take three loads of 8
    // and 6 steps here.
    for (; i < n; ++i) out[i] = _cvtsh_ss(in[i].bits());
}

// Converts the row in chunks of kChunkPixels pixels.
template <Pick pick, void (*convert)(const half*, float*, int)>
void SampleRow(ZSampleTask* task, int row) {
    constexpr int perPixel = pick == Pick::kMono ? 1 : 3;
    const half* in = task->SourceRow<half>(row);
    float* out = task->ImageRow(row);
    float px[kChunkPixels * perPixel];
    for (int x = 0; x < task->width; x += kChunkPixels) {
        // A width of 150 gives chunks of 64, 64 and 22, so nothing is written beyond width.
        const int n = task->width - x < kChunkPixels ? task->width - x : kChunkPixels;
        convert(in + int64_t{x} * perPixel, px, n * perPixel);
        Emit<pick>(px, n, out + x, task->stride);
    }
}

template <Pick pick>
void SamplePortable(ZSampleTask* task, int row) {
    SampleRow<pick, ConvertPortable>(task, row);
}

template <Pick pick>
void SampleF16C(ZSampleTask* task, int row) {
    SampleRow<pick, ConvertF16C>(task, row);
}

template <Pick pick>
void SampleHalf(ZSampleTask* task, int row) {
    if (cpu_features & kCpuF16c)
        SampleF16C<pick>(task, row);
    else
        SamplePortable<pick>(task, row);
}

}  // namespace

void ZSampleRGBHalf(ZSampleTask* task, int row) { SampleHalf<Pick::kRGB>(task, row); }
void ZSampleRHalf(ZSampleTask* task, int row) { SampleHalf<Pick::kR>(task, row); }
void ZSampleGHalf(ZSampleTask* task, int row) { SampleHalf<Pick::kG>(task, row); }
void ZSampleBHalf(ZSampleTask* task, int row) { SampleHalf<Pick::kB>(task, row); }
void ZSampleLumaHalf(ZSampleTask* task, int row) { SampleHalf<Pick::kLuma>(task, row); }
void ZSampleMonoHalf(ZSampleTask* task, int row) { SampleHalf<Pick::kMono>(task, row); }

void FastZSampleRGBHalf(ZSampleTask* task, int row) { SampleF16C<Pick::kRGB>(task, row); }
void FastZSampleRHalf(ZSampleTask* task, int row) { SampleF16C<Pick::kR>(task, row); }
void FastZSampleGHalf(ZSampleTask* task, int row) { SampleF16C<Pick::kG>(task, row); }
void FastZSampleBHalf(ZSampleTask* task, int row) { SampleF16C<Pick::kB>(task, row); }
void FastZSampleLumaHalf(ZSampleTask* task, int row) { SampleF16C<Pick::kLuma>(task, row); }
void FastZSampleMonoHalf(ZSampleTask* task, int row) { SampleF16C<Pick::kMono>(task, row); }
