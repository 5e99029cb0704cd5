#pragma once
// Two-dimensional weight tables of the image warp's resampling filters, sampled at 64 x 64 sub-pixel
// phases. Entry (py, px), py and px the phases in 64ths of a pixel, starts at float index
// (py * 64 + px) * floats-per-entry and holds taps x taps weights, row-major: row r is the vertical tap
// offset, column c the horizontal one, offsets -1..2 for four taps and -2..3 for six. Every entry sums
// to 1 (normalised in double, stored as float). Tables are 32-byte aligned.

#include <atomic>

constexpr int kWarpPhases = 64;
constexpr int kLanczos2Floats = 16;   // 4 x 4 weights
constexpr int kLanczos3Floats = 40;   // 6 x 6 weights, then 4 zeros
constexpr int kMitchellFloats = 16;   // 4 x 4 weights

// Null until ZBuildZSampleFilters has built the table, then fixed for the rest of the process.
extern std::atomic<const float*> zflanc2_filter;   // Lanczos-2
extern std::atomic<const float*> zflanc3_filter;   // Lanczos-3
extern std::atomic<const float*> zfmitch2_filter;  // Mitchell-Netravali, B = C = 1/3

// Set once all three tables are built.
extern std::atomic<bool> did_this;

// Builds the three tables once per process (Lanczos-2, Lanczos-3, Mitchell, each pointer set when its
// table is complete). A caller arriving during the build waits for it; later calls return at once.
// On allocation failure the remaining pointers stay null and a later call tries again.
void ZBuildZSampleFilters();
