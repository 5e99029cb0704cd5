#pragma once
// The row-conversion task of ZSampleImage and the row samplers it runs.

#include "Mave/Base/ParallelServer.h"

struct ZSampleTask;

// Converts source row `row` (at src + row * srcStride elements) into image row `row` (at
// dst + row * rowPitch floats). Any thread, one call per row.
using ZRowSampler = void (*)(ZSampleTask* task, int row);

struct ZSampleTask : ParallelTask {
    const void* src = nullptr;  // first element of the rectangle's first row
    int srcStride = 0;          // elements (bytes, words, halves or floats) per row; negative bottom-up
    float* dst = nullptr;       // data of the new image
    int width = 0;              // samples per row
    int stride = 0;             // of the new image
    int rowPitch = 0;           // of the new image
    ZRowSampler rowSampler = nullptr;

    // Rows first .. first + count - 1.
    void Run(int first, int count, int thread) override;

    // Source element address of row `row`.
    template <class T>
    const T* SourceRow(int row) const {
        return static_cast<const T*>(src) + int64_t{row} * srcStride;
    }
    float* ImageRow(int row) const { return dst + int64_t{row} * rowPitch; }
};

// Row samplers. Every sample is converted to float exactly; luma is formed in single precision
// as each member states. Except for the half-float members (ZSampleHalf.h), each member then sets
// the spare columns width .. stride - 1 of every plane it wrote to 0.
//
// 8-bit and 16-bit colour sources hold blue, green, red per pixel; float sources red, green, blue.
// RGB members write planes 0, 1, 2 <- red, green, blue; R, G, B members one plane.
void ZSampleRGB8(ZSampleTask* task, int row);
void ZSampleR8(ZSampleTask* task, int row);
void ZSampleG8(ZSampleTask* task, int row);
void ZSampleB8(ZSampleTask* task, int row);
// R * 0.2126 + (B * 0.0722 + G * 0.7152).
void ZSampleLuma8(ZSampleTask* task, int row);
void ZSampleRGB16(ZSampleTask* task, int row);
void ZSampleR16(ZSampleTask* task, int row);
void ZSampleG16(ZSampleTask* task, int row);
void ZSampleB16(ZSampleTask* task, int row);
// R * 0.2126 + (B * 0.0722 + G * 0.7152).
void ZSampleLuma16(ZSampleTask* task, int row);
void ZSampleRGB32(ZSampleTask* task, int row);
void ZSampleR32(ZSampleTask* task, int row);
void ZSampleG32(ZSampleTask* task, int row);
void ZSampleB32(ZSampleTask* task, int row);
// (R * 0.2126 + G * 0.7152) + B * 0.0722.
void ZSampleLuma32(ZSampleTask* task, int row);
// One sample per pixel, value unchanged.
void ZSampleMono8(ZSampleTask* task, int row);
void ZSampleMono16(ZSampleTask* task, int row);
void ZSampleMono32(ZSampleTask* task, int row);
// Reads nothing; the first stride floats of the row <- 0.
void ZSampleFiller(ZSampleTask* task, int row);

// Colour samplers by sample type, indexed by choice: RGB, R, G, B, luma.
extern const ZRowSampler samfunclist8[5];
extern const ZRowSampler samfunclist16[5];
extern const ZRowSampler samfunclistHalf[5];
extern const ZRowSampler samfunclist32[5];
