/*
 * Runs arithmetic over image rows and arrays of numbers in vector steps, with a scalar loop for
 * the elements left over that follows the same formula. The two shifted kernels first deal with
 * the clamped ends that ShiftRegions marks out, so their middle stretch needs no clamping. Loads
 * and stores are unaligned, so rows may start at any element. A length of zero or less leaves the
 * destination unchanged.
 */
#include "Mave/Main/numerics/RowKernels.h"

#include <immintrin.h>

#include <cstring>

#include "Mave/Main/numerics/RowKernelsImpl.h"

using row_detail::ShiftRegions;

void hexascladd_AVX(Pixel* dst, unsigned short scale, Pixel* src, int n, int shift) {
    if (n <= 0) return;
    // With n = 10 and shift = 3, lo = 3 and hi = 10: dst[0] to dst[2] take src[0], and dst[3] to
    // dst[9] take src[0] to src[6]. With shift = −3, lo = 0 and hi = 7, and the last three take
    // src[9].
    const ShiftRegions r(n, shift);
    row_detail::HexaEnds(dst, scale, src, n, r);
    // The cast keeps the 16 bits and mulhi_epu16 reads them as unsigned, so a scale of 32768 turns
    // a source of 1001 into 500.
    const __m128i vs = _mm_set1_epi16(static_cast<short>(scale));
    int i = r.lo;
    for (; i + 2 <= r.hi; i += 2) {
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i - shift));
        _mm_storeu_si128(d, _mm_add_epi16(_mm_loadu_si128(d), _mm_mulhi_epu16(s, vs)));
    }
    for (; i < r.hi; ++i) row_detail::AddScaledHigh(dst[i], src[i - shift], scale);
}

void floatscladd(FPixel* dst, float scale, FPixel* src, int n, int shift) {
    if (n <= 0) return;
    const ShiftRegions r(n, shift);
    for (int i = 0; i < r.lo; ++i)
        for (int c = 0; c < 3; ++c) dst[i].c[c] += scale * src[0].c[c];
    for (int i = r.hi; i < n; ++i)
        for (int c = 0; c < 3; ++c) dst[i].c[c] += scale * src[n - 1].c[c];
    // The middle stretch is one contiguous run of floats in both rows.
    if (r.hi > r.lo) floatscladd(dst[r.lo].c, scale, src[r.lo - shift].c, 3 * (r.hi - r.lo));
}

void floatscladd(float* dst, float scale, float const* src, int n) {
    const __m256 vs = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(
            dst + i, _mm256_add_ps(_mm256_mul_ps(vs, _mm256_loadu_ps(src + i)), _mm256_loadu_ps(dst + i)));
    for (; i < n; ++i) dst[i] = scale * src[i] + dst[i];
}

void floatbiasdiff(float* dst, float* src, int n) {
    const __m256 half = _mm256_set1_ps(0.5f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(
            dst + i, _mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(dst + i), _mm256_loadu_ps(src + i)), half));
    for (; i < n; ++i) dst[i] = dst[i] - src[i] + 0.5f;
}

void floataddscladd(float* dst, float scale, float const* a, float const* b, int n) {
    const __m256 vs = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // The sum is formed before scaling, as in the scalar loop; scaling a and b separately
        // could round differently.
        const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_mul_ps(vs, sum), _mm256_loadu_ps(dst + i)));
    }
    for (; i < n; ++i) dst[i] = scale * (a[i] + b[i]) + dst[i];
}

void floataddscl(float* dst, float scale, float const* a, float const* b, int n) {
    const __m256 vs = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(dst + i,
                         _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)), vs));
    for (; i < n; ++i) dst[i] = (a[i] + b[i]) * scale;
}

namespace {

// ⌊(a + b)/2⌋ per 16-bit lane without overflow.
inline __m128i HalfSum(__m128i a, __m128i b) {
    // Shared bits count in full and differing bits by half: 65535 and 65533 give 65533 + 1 =
    // 65534, where a plain sum would wrap.
    return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
}

}  // namespace

void MakeGray(Pixel* src, unsigned short* dst, int n) {
    // ⌊(c0 + 2·c1 + c2)/4⌋ = ⌊(⌊(c0 + c2)/2⌋ + c1)/2⌋, formed in the first lane of each pixel.
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // The shifts bring lanes 2 and 1 down to lane 0. Lanes (10, 21, 13) give 11, then 16, the
        // same as 65 >> 2 in the scalar loop; only the first lane of each pixel is used.
        const __m128i g = HalfSum(HalfSum(p, _mm_srli_epi64(p, 32)), _mm_srli_epi64(p, 16));
        const uint32_t pair = static_cast<uint32_t>(_mm_extract_epi16(g, 0)) |
                              static_cast<uint32_t>(_mm_extract_epi16(g, 4)) << 16;
        // On little-endian x86 the low half lands in dst[i] and the high half in dst[i + 1];
        // memcpy puts no alignment demand on dst.
        memcpy(dst + i, &pair, sizeof pair);
    }
    for (; i < n; ++i) {
        const Pixel& p = src[i];
        dst[i] = static_cast<unsigned short>((static_cast<uint32_t>(p.c[0]) + 2u * p.c[1] + p.c[2]) >> 2);
    }
}

void vecrot(double* x, double* y, double c, double s, int n) {
    const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Both old values are loaded before either store, because the new y needs the old x: with
        // c = 0 and s = 1, (1, 2) becomes (2, −1).
        const __m256d px = _mm256_loadu_pd(x + i), py = _mm256_loadu_pd(y + i);
        _mm256_storeu_pd(x + i, _mm256_add_pd(_mm256_mul_pd(vc, px), _mm256_mul_pd(vs, py)));
        _mm256_storeu_pd(y + i, _mm256_sub_pd(_mm256_mul_pd(vc, py), _mm256_mul_pd(vs, px)));
    }
    for (; i < n; ++i) {
        const double px = x[i], py = y[i];
        x[i] = c * px + s * py;
        y[i] = c * py - s * px;
    }
}

void SubScaled(double* y, double s, const double* x, int64_t n) {
    const __m256d vs = _mm256_set1_pd(s);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i,
                         _mm256_sub_pd(_mm256_loadu_pd(y + i), _mm256_mul_pd(vs, _mm256_loadu_pd(x + i))));
    for (; i < n; ++i) y[i] = y[i] - s * x[i];
}

void AddScaled(double* y, double s, const double* x, int64_t n) {
    const __m256d vs = _mm256_set1_pd(s);
    int64_t i = 0;
    // The bound keeps each four-double load inside both arrays; n = 7 gives one vector step and
    // three scalar ones.
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i,
                         _mm256_add_pd(_mm256_mul_pd(vs, _mm256_loadu_pd(x + i)), _mm256_loadu_pd(y + i)));
    for (; i < n; ++i) y[i] = s * x[i] + y[i];
}
