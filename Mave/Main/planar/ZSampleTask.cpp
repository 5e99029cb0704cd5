/*
 * Converts rows of interleaved source pixels into rows of separate float planes. A worker enters
 * through Run, which hands each row of its range to the task's rowSampler; the sampler derives its
 * source and image addresses from the task and the row number alone, so rows can be converted in
 * any order. The tables at the end let a caller pick the sampler by sample type and choice.
 */
#include "Mave/Main/planar/ZSampleTask.h"

#include <algorithm>

#include "Mave/Main/image/ZSampleHalf.h"

// Nothing here checks the task's fields, so rowSampler and the layout must be set before the task
// is run.
void ZSampleTask::Run(int first, int count, int) {
    for (int row = first; row < first + count; ++row) rowSampler(this, row);
}

namespace {

// The three weights sum to 1, so a grey pixel keeps its level apart from rounding.
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

// Clears the spare columns of planes 0 .. planes - 1 of an image row.
void ClearSpare(const ZSampleTask* task, float* out, int planes) {
    // With width 5, stride 8 and three planes this clears floats 5 to 7, 13 to 15 and 21 to 23;
    // with width equal to stride it clears nothing.
    for (int p = 0; p < planes; ++p)
        std::fill(out + p * task->stride + task->width, out + (p + 1) * task->stride, 0.0f);
}

// Planes 0, 1, 2 <- elements r, g, b of each 3-element pixel.
template <class T, int r, int g, int b>
void SampleRGB(ZSampleTask* task, int row) {
    const T* in = task->SourceRow<T>(row);
    float* out = task->ImageRow(row);
    // The planes of a row lie stride floats apart, so rowPitch must be at least 3 * stride or the
    // next row would be overwritten.
    float* green = out + task->stride;
    float* blue = green + task->stride;
    for (int i = 0; i < task->width; ++i) {
        out[i] = static_cast<float>(in[3 * i + r]);
        green[i] = static_cast<float>(in[3 * i + g]);
        blue[i] = static_cast<float>(in[3 * i + b]);
    }
    ClearSpare(task, out, 3);
}

// One plane <- element e of each pixel of n elements.
template <class T, int n, int e>
void SampleOne(ZSampleTask* task, int row) {
    const T* in = task->SourceRow<T>(row);
    float* out = task->ImageRow(row);
    // With n = 3 and e = 2 this reads elements 2, 5, 8 and so on, which is red in a blue, green,
    // red source.
    for (int i = 0; i < task->width; ++i) out[i] = static_cast<float>(in[n * i + e]);
    ClearSpare(task, out, 1);
}

// Luma of blue, green, red pixels.
template <class T>
void SampleLumaBGR(ZSampleTask* task, int row) {
    const T* in = task->SourceRow<T>(row);
    float* out = task->ImageRow(row);
    for (int i = 0; i < task->width; ++i) {
        const float b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
        // The brackets fix the order of the float additions; another grouping can change the last
        // bits.
        out[i] = r * kLumaR + (b * kLumaB + g * kLumaG);
    }
    ClearSpare(task, out, 1);
}

}  // namespace

void ZSampleRGB8(ZSampleTask* task, int row) { SampleRGB<uint8_t, 2, 1, 0>(task, row); }
void ZSampleR8(ZSampleTask* task, int row) { SampleOne<uint8_t, 3, 2>(task, row); }
void ZSampleG8(ZSampleTask* task, int row) { SampleOne<uint8_t, 3, 1>(task, row); }
void ZSampleB8(ZSampleTask* task, int row) { SampleOne<uint8_t, 3, 0>(task, row); }
void ZSampleLuma8(ZSampleTask* task, int row) { SampleLumaBGR<uint8_t>(task, row); }
void ZSampleRGB16(ZSampleTask* task, int row) { SampleRGB<uint16_t, 2, 1, 0>(task, row); }
void ZSampleR16(ZSampleTask* task, int row) { SampleOne<uint16_t, 3, 2>(task, row); }
void ZSampleG16(ZSampleTask* task, int row) { SampleOne<uint16_t, 3, 1>(task, row); }
void ZSampleB16(ZSampleTask* task, int row) { SampleOne<uint16_t, 3, 0>(task, row); }
void ZSampleLuma16(ZSampleTask* task, int row) { SampleLumaBGR<uint16_t>(task, row); }
void ZSampleRGB32(ZSampleTask* task, int row) { SampleRGB<float, 0, 1, 2>(task, row); }
void ZSampleR32(ZSampleTask* task, int row) { SampleOne<float, 3, 0>(task, row); }
void ZSampleG32(ZSampleTask* task, int row) { SampleOne<float, 3, 1>(task, row); }
void ZSampleB32(ZSampleTask* task, int row) { SampleOne<float, 3, 2>(task, row); }

// Kept apart from SampleLumaBGR because red comes first here and the sum is grouped differently.
void ZSampleLuma32(ZSampleTask* task, int row) {
    const float* in = task->SourceRow<float>(row);
    float* out = task->ImageRow(row);
    for (int i = 0; i < task->width; ++i)
        out[i] = (in[3 * i] * kLumaR + in[3 * i + 1] * kLumaG) + in[3 * i + 2] * kLumaB;
    ClearSpare(task, out, 1);
}

void ZSampleMono8(ZSampleTask* task, int row) { SampleOne<uint8_t, 1, 0>(task, row); }
void ZSampleMono16(ZSampleTask* task, int row) { SampleOne<uint16_t, 1, 0>(task, row); }
void ZSampleMono32(ZSampleTask* task, int row) { SampleOne<float, 1, 0>(task, row); }

// Uses only dst, rowPitch and stride, so src may be null.
void ZSampleFiller(ZSampleTask* task, int row) {
    float* out = task->ImageRow(row);
    std::fill(out, out + task->stride, 0.0f);
}

// The order must follow the choice numbers; entry 0 needs room for three planes, the others for
// one.
const ZRowSampler samfunclist8[5] = {ZSampleRGB8, ZSampleR8, ZSampleG8, ZSampleB8, ZSampleLuma8};
const ZRowSampler samfunclist16[5] = {ZSampleRGB16, ZSampleR16, ZSampleG16, ZSampleB16, ZSampleLuma16};
const ZRowSampler samfunclistHalf[5] = {ZSampleRGBHalf, ZSampleRHalf, ZSampleGHalf, ZSampleBHalf,
                                        ZSampleLumaHalf};
const ZRowSampler samfunclist32[5] = {ZSampleRGB32, ZSampleR32, ZSampleG32, ZSampleB32, ZSampleLuma32};
