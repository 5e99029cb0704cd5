#pragma once
// The conversion rules between stored samples and exchange formats (see ImgBuffer.h). Scale
// factors are formed once per call by the caller, in single precision: the product S * K for float
// to integer, its reciprocal 1 / (S * K) for integer to float.

#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr float kFull8 = 255.0f;
constexpr float kFull16 = 65535.0f;

// rint(min(full, max(0, value * scaleFull))), ties to even; NaN gives 0.
template <class Int>
inline Int QuantiseSample(float value, float scaleFull, float full) {
    const float clamped = std::min(full, std::max(0.0f, value * scaleFull));
    return static_cast<Int>(std::nearbyint(clamped));
}

inline uint16_t Widen8(uint8_t value) { return static_cast<uint16_t>(value * 257); }
inline uint8_t High8(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

// 1 / (scaling * full), product first.
inline float InverseScale(float scaling, float full) { return 1.0f / (scaling * full); }
