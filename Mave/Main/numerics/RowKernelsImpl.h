#pragma once
// Shared pieces of the AVX and AVX2 row kernels.

#include "Mave/Main/image/Pixel.h"

namespace row_detail {

// The three stretches of a shifted row of n: [0, lo) reads source 0, [lo, hi) reads source i − shift,
// [hi, n) reads source n − 1.
struct ShiftRegions {
    int lo, hi;
    ShiftRegions(int n, int shift) {
        const long s = shift;
        lo = static_cast<int>(s < 0 ? 0 : s > n ? n : s);
        const long end = n + s;
        hi = static_cast<int>(end < lo ? lo : end > n ? n : end);
    }
};

// d += (scale·s) >> 16 lane by lane, wrapping at 16 bits.
inline void AddScaledHigh(Pixel& d, const Pixel& s, unsigned short scale) {
    for (int l = 0; l < 4; ++l)
        d.c[l] = static_cast<uint16_t>(d.c[l] + ((static_cast<uint32_t>(scale) * s.c[l]) >> 16));
}

// The clamped ends of hexascladd: dst[lo …) and dst[hi …) take the scaled first and last source pixel.
inline void HexaEnds(Pixel* dst, unsigned short scale, const Pixel* src, int n, const ShiftRegions& r) {
    for (int i = 0; i < r.lo; ++i) AddScaledHigh(dst[i], src[0], scale);
    for (int i = r.hi; i < n; ++i) AddScaledHigh(dst[i], src[n - 1], scale);
}

}  // namespace row_detail
