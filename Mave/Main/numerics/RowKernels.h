#pragma once
// Loops over image rows and number rows on 256-bit vectors. Float arithmetic is single precision with
// separate multiply and add, so every kernel returns exactly the values of the plain loop that describes
// it, on any processor that runs it. Kernels named _AVX2 need AVX2: callers use them only when cpu_features
// has kCpuAvx2 and use their own code otherwise; the others need AVX only. The kernels touch only their
// arguments: any thread, each on its own rows.

#include <cstdint>

#include "Mave/Main/image/Pixel.h"

// For i < n, with j = clamp(i − shift, 0, n − 1), in each of the four lanes:
// dst[i] += (scale·src[j]) >> 16, the product unsigned, the sum wrapping at 16 bits.
void hexascladd_AVX(Pixel* dst, unsigned short scale, Pixel* src, int n, int shift);
// The same results with AVX2 instructions.
void hexascladd_AVX2(Pixel* dst, unsigned short scale, Pixel* src, int n, int shift);

// dst[i].c += scale·src[clamp(i − shift, 0, n − 1)].c for the three channels, i < n.
void floatscladd(FPixel* dst, float scale, FPixel* src, int n, int shift);

// dst[i] = scale·src[i] + dst[i]
void floatscladd(float* dst, float scale, float const* src, int n);
// dst[i] = dst[i] − src[i] + 0.5
void floatbiasdiff(float* dst, float* src, int n);
// dst[i] = scale·(a[i] + b[i]) + dst[i]
void floataddscladd(float* dst, float scale, float const* a, float const* b, int n);
// dst[i] = (a[i] + b[i])·scale
void floataddscl(float* dst, float scale, float const* a, float const* b, int n);

// dst[i] = dst[i] − src[i] + 32768, clamped to 0 … 65535.
void hexadiffu_AVX2(unsigned short* dst, unsigned short* src, int n);
// dst[i] = dst[i] + src[i], wrapping at 32 bits.
void vintadd_AVX2(int* dst, int* src, int n);

// dst[i] = (c0 + 2·c1 + c2) >> 2 of src[i]'s first three lanes, without overflow.
void MakeGray(Pixel* src, unsigned short* dst, int n);

// For each lane: Σ_j w[j]·(px[j] − 32768) in wrapping 32-bit integers, shifted right arithmetically by 14,
// saturated to −32768 … 32767 and offset by 32768. Weights are in 1/16384. Pixels are taken in blocks of 8:
// n is rounded up to a multiple of 8 and px and w must hold that many, the extra weights 0.
Pixel LancMult_AVX2(Pixel* px, short* w, int n);

// (x[i], y[i]) ← (c·x[i] + s·y[i], c·y[i] − s·x[i]), both from the old values, for i < n.
void vecrot(double* x, double* y, double c, double s, int n);

// y[i] = y[i] − s·x[i] for i < n: the row update of the Cholesky factorisations and substitutions.
void SubScaled(double* y, double s, const double* x, int64_t n);

// y[i] = s·x[i] + y[i] for i < n.
void AddScaled(double* y, double s, const double* x, int64_t n);
