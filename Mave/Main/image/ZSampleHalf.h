#pragma once
// Row samplers of the planar tracker's ZSampleTask for half-float sources: colour rows of red,
// green, blue halves, or one half per pixel. Each writes the exact float value of every sample
// (luma: (0.2126 R + 0.7152 G) + 0.0722 B in single precision) for width pixels into the planes
// of ZSampleTask.h's RGB, R, G, B, luma and mono members, and leaves the spare columns alone.
// The portable members convert through Imath's half and hand the row to their F16C twins when
// cpu_features has kCpuF16c; both give the same values for every half that is not a NaN. Any
// thread, one call per row.

struct ZSampleTask;

void ZSampleRGBHalf(ZSampleTask* task, int row);
void ZSampleRHalf(ZSampleTask* task, int row);
void ZSampleGHalf(ZSampleTask* task, int row);
void ZSampleBHalf(ZSampleTask* task, int row);
void ZSampleLumaHalf(ZSampleTask* task, int row);
void ZSampleMonoHalf(ZSampleTask* task, int row);

// The F16C twins; need F16C.
void FastZSampleRGBHalf(ZSampleTask* task, int row);
void FastZSampleRHalf(ZSampleTask* task, int row);
void FastZSampleGHalf(ZSampleTask* task, int row);
void FastZSampleBHalf(ZSampleTask* task, int row);
void FastZSampleLumaHalf(ZSampleTask* task, int row);
void FastZSampleMonoHalf(ZSampleTask* task, int row);
