#pragma once
// Bulk conversions between binary16 halves and floats. Half to float is exact; float to half gives
// the nearest half (ties to even, overflow to infinity, results below the smallest denormal to a
// signed zero). The Fast members use the processor's F16C instructions; the portable members go
// through Imath's half; the two agree for every value that is not a NaN (a NaN stays a NaN of the
// same sign, its payload may differ). Nothing is done for a count below 1. Safe from any thread.

#include <Imath/half.h>

// Need F16C (cpu_features has kCpuF16c).
void FastConvertHalfToFloat(const half* source, float* destination, int count);
void FastConvertFloatToHalf(const float* source, half* destination, int count);

// Through Imath.
void PortableConvertHalfToFloat(const half* source, float* destination, int count);
void PortableConvertFloatToHalf(const float* source, half* destination, int count);

// The Fast member when cpu_features has kCpuF16c, else the portable one.
void ConvertHalfToFloat(const half* source, float* destination, int count);
void ConvertFloatToHalf(const float* source, half* destination, int count);
