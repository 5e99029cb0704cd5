// The row kernels that need AVX2; each function is compiled for it and runs only when the caller found
// the AVX2 bit in cpu_features.
#include <immintrin.h>

#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/numerics/RowKernelsImpl.h"

#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 void hexascladd_AVX2(Pixel* dst, unsigned short scale, Pixel* src, int n, int shift) {
    if (n <= 0) return;
    const row_detail::ShiftRegions r(n, shift);
    row_detail::HexaEnds(dst, scale, src, n, r);
    const __m256i vs = _mm256_set1_epi16(static_cast<short>(scale));
    int i = r.lo;
    for (; i + 4 <= r.hi; i += 4) {
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i - shift));
        _mm256_storeu_si256(d, _mm256_add_epi16(_mm256_loadu_si256(d), _mm256_mulhi_epu16(s, vs)));
    }
    for (; i < r.hi; ++i) row_detail::AddScaledHigh(dst[i], src[i - shift], scale);
}

QV_AVX2 void hexadiffu_AVX2(unsigned short* dst, unsigned short* src, int n) {
    // With both rows offset by 32768 to signed values, d − s + 32768 clamped to 0 … 65535 is the signed
    // saturating difference offset back.
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(d), bias);
        const __m256i b =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), bias);
        _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_subs_epi16(a, b), bias));
    }
    for (; i < n; ++i) {
        const int v = dst[i] - src[i] + 32768;
        dst[i] = static_cast<unsigned short>(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
}

QV_AVX2 void vintadd_AVX2(int* dst, int* src, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i* d = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(d,
                            _mm256_add_epi32(_mm256_loadu_si256(d),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i))));
    }
    for (; i < n; ++i)
        dst[i] = static_cast<int>(static_cast<unsigned>(dst[i]) + static_cast<unsigned>(src[i]));
}

QV_AVX2 Pixel LancMult_AVX2(Pixel* px, short* w, int n) {
    // Four pixels a load: interleaving the lanes of pixels (0, 1) and (2, 3) lets one multiply-add form
    // w0·v0 + w1·v1 per lane in 32 bits; the two halves are added at the end.
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i pairLanes = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                               0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < n; j += 4) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + j));
        const __m256i v = _mm256_shuffle_epi8(_mm256_xor_si256(p, bias), pairLanes);
        const int w01 = static_cast<uint16_t>(w[j]) | static_cast<int>(static_cast<uint16_t>(w[j + 1])) << 16;
        const int w23 = static_cast<uint16_t>(w[j + 2]) | static_cast<int>(static_cast<uint16_t>(w[j + 3]))
                                                              << 16;
        const __m256i ww = _mm256_setr_epi32(w01, w01, w01, w01, w23, w23, w23, w23);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, ww));
    }
    const __m128i lanes = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(lanes, 14), _mm_setzero_si128());
    const __m128i out = _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
    Pixel result;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(result.c), out);
    return result;
}
