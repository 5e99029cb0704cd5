#pragma once
// The preprocessor's resampling kernel tables: Lanczos-2, Lanczos-3 and Mitchell-Netravali (B = C = 1/3),
// each as int16 weights in units of 1/16384 and as float weights, for 64 x 64 sub-pixel phases. Every
// resampler of the core indexes them the same way, so the layout is fixed:
//
// - A sample at (x, y) source pixels becomes X = rint(64 x), Y = rint(64 y); the integer pixel is
//   (X >> 6, Y >> 6), the phases px = X & 63, py = Y & 63. A phase's weights start at element
//   (py * 64 + px) * E, E = 16 for the 4 x 4 kernels and 40 for Lanczos-3 (36 weights, then 4 zeros).
// - Float tables, and int16 tables on processors with AVX2 (cpu_features bit kCpuAvx2), hold a phase
//   row-major: element = row * taps + column, rows top to bottom (iy - 1 .. iy + 2, or iy - 2 .. iy + 3
//   for Lanczos-3), columns left to right likewise.
// - Int16 tables without AVX2 hold each group of eight consecutive elements in the order
//   0, 2, 4, 6, 1, 3, 5, 7 of the row-major group.
// - The int16 weights of a phase sum to exactly 16384, the float weights to 1 up to rounding. Phase
//   (0, 0) of both Lanczos kernels is the unit impulse on the centre tap; Mitchell's blurs.
//
// Built once at core start-up, read-only afterwards and never freed; read from any thread without a lock.

#include <cstdint>

constexpr int kKernelPhases = 64;

// Null until the builder of the kernel ran (and after a failed allocation).
extern short* lanc2_filter;
extern float* flanc2_filter;
extern short* lanc3_filter;
extern float* flanc3_filter;
extern short* mitch2_filter;
extern float* fmitch2_filter;

enum ResampleKernel { kKernelLanczos2, kKernelLanczos3, kKernelMitchell };

// Taps per axis (4 or 6) and table elements per phase (16 or 40).
int KernelTaps(ResampleKernel kernel);
int KernelElements(ResampleKernel kernel);

// The one-dimensional kernel at distance i / 64 pixel, i >= 0; 0 from the kernel's support on.
double KernelWeight(ResampleKernel kernel, int i);

// Fills 64 * 64 * KernelElements(kernel) elements of both tables (padding zeroed). avx2Order selects the
// row-major int16 order, else the rearranged one; the float table is always row-major.
void FillKernelTables(ResampleKernel kernel, bool avx2Order, short* table16, float* tableF);

// Build the tables of one kernel, in the int16 order that cpu_features asks for (probed first when it
// was not yet). Each builds once per process; later calls return at once. Safe from several threads.
void BuildLanc2Filter();
void BuildLanc3Filter();
void BuildMitch2Filter();
