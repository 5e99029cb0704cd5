#include "Mave/Main/tracker/SadRows.h"

#include <immintrin.h>

#include <cstdlib>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/Pixel.h"

namespace {

// Vectors of 16-bit differences per flush of the 32-bit lanes: each adds at most 2 x 65535 to a lane.
constexpr int kVectorsPerFlush = 16384;

// Loaded at offset k, the first 16 or 32 bytes are 0xff from byte 16 - k or 32 - k on: the mask that
// keeps the last k bytes of a vector.
alignas(64) constexpr uint8_t kTailMasks[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

__m128i TailMask16(int keep) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMasks + 32 - 16 + keep));
}

__attribute__((target("avx2"))) __m256i TailMask32(int keep) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMasks + keep));
}

int64_t LaneSum64(__m128i v) { return _mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)); }

int64_t LaneSum32(__m128i v) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

__m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

__attribute__((target("avx2"))) __m256i Load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Bytes: sixteen at a time with the processor's sum of absolute differences; the rest of a row of at least
// sixteen as the last sixteen bytes with those already counted masked out, of a shorter row byte by byte.
int64_t SadBytes_SSE2(const uint8_t* a, const uint8_t* b, int n) {
    if (n < 16) {
        int64_t total = 0;
        for (int i = 0; i < n; ++i) total += std::abs(int(a[i]) - int(b[i]));
        return total;
    }
    __m128i sums = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) sums = _mm_add_epi64(sums, _mm_sad_epu8(Load(a + i), Load(b + i)));
    if (i < n) {
        const __m128i keep = TailMask16(n - i);
        sums = _mm_add_epi64(
            sums, _mm_sad_epu8(_mm_and_si128(Load(a + n - 16), keep), _mm_and_si128(Load(b + n - 16), keep)));
    }
    return LaneSum64(sums);
}

// The same 32 bytes at a time.
__attribute__((target("avx2"))) int64_t SadBytes_AVX2(const uint8_t* a, const uint8_t* b, int n) {
    if (n < 32) return SadBytes_SSE2(a, b, n);
    __m256i sums = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) sums = _mm256_add_epi64(sums, _mm256_sad_epu8(Load32(a + i), Load32(b + i)));
    if (i < n) {
        const __m256i keep = TailMask32(n - i);
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_and_si256(Load32(a + n - 32), keep),
                                                      _mm256_and_si256(Load32(b + n - 32), keep)));
    }
    return LaneSum64(_mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
}

// |a - b| of each word, the pairs of them added into 32-bit lanes less 65536.
__m128i WordPairs(__m128i a, __m128i b) {
    const __m128i d = _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
    return _mm_madd_epi16(_mm_xor_si128(d, _mm_set1_epi16(-32768)), _mm_set1_epi16(1));
}

__attribute__((target("avx2"))) __m256i WordPairs32(__m256i a, __m256i b) {
    const __m256i d = _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
    return _mm256_madd_epi16(_mm256_xor_si256(d, _mm256_set1_epi16(-32768)), _mm256_set1_epi16(1));
}

__attribute__((target("avx2"))) int64_t LaneSum32x8(__m256i v) {
    return LaneSum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Words: |a - b| from two saturating subtractions; pairs of differences added into 32-bit lanes by the
// signed multiply-add after moving them down by 32768, which the sum adds back per word. The rest of a
// row as for bytes.
int64_t SadWords_SSE2(const uint16_t* a, const uint16_t* b, int n) {
    if (n < 8) {
        int64_t total = 0;
        for (int i = 0; i < n; ++i) total += std::abs(int(a[i]) - int(b[i]));
        return total;
    }
    int64_t total = 0;
    int i = 0, vectors = 0;
    while (i + 8 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (int v = 0; v < kVectorsPerFlush && i + 8 <= n; ++v, i += 8, ++vectors)
            lanes = _mm_add_epi32(lanes, WordPairs(Load(a + i), Load(b + i)));
        total += LaneSum32(lanes);
    }
    if (i < n) {
        const __m128i keep = TailMask16(2 * (n - i));
        total +=
            LaneSum32(WordPairs(_mm_and_si128(Load(a + n - 8), keep), _mm_and_si128(Load(b + n - 8), keep)));
        ++vectors;
    }
    return total + int64_t{vectors} * 8 * 32768;
}

// The same sixteen words at a time.
__attribute__((target("avx2"))) int64_t SadWords_AVX2(const uint16_t* a, const uint16_t* b, int n) {
    if (n < 16) return SadWords_SSE2(a, b, n);
    int64_t total = 0;
    int i = 0, vectors = 0;
    while (i + 16 <= n) {
        __m256i lanes = _mm256_setzero_si256();
        for (int v = 0; v < kVectorsPerFlush / 2 && i + 16 <= n; ++v, i += 16, ++vectors)
            lanes = _mm256_add_epi32(lanes, WordPairs32(Load32(a + i), Load32(b + i)));
        total += LaneSum32x8(lanes);
    }
    if (i < n) {
        const __m256i keep = TailMask32(2 * (n - i));
        total += LaneSum32x8(WordPairs32(_mm256_and_si256(Load32(a + n - 16), keep),
                                         _mm256_and_si256(Load32(b + n - 16), keep)));
        ++vectors;
    }
    return total + int64_t{vectors} * 16 * 32768;
}

// The AVX-512 forms take whole windows: rows of 64 bytes or 32 words a vector, the rest of a row as one
// masked load (the masked lanes are zero in both rows).
// Through memory: the register forms of the halving steps warn falsely with this compiler.
__attribute__((target("avx512bw"))) int64_t LaneSum64x8(__m512i v) {
    alignas(64) int64_t lanes[8];
    _mm512_store_si512(lanes, v);
    const __m256i halves = _mm256_add_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 4)));
    return LaneSum64(_mm_add_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1)));
}

// The lanes' total, which the caller keeps within 32 bits.
__attribute__((target("avx512bw"))) int32_t LaneSum32x16(__m512i v) {
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, v);
    const __m256i halves = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 8)));
    __m128i q = _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
    q = _mm_add_epi32(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(1, 0, 3, 2)));
    q = _mm_add_epi32(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(q);
}

__attribute__((target("avx512bw"))) __m512i WordPairs64(__m512i a, __m512i b) {
    const __m512i d = _mm512_or_si512(_mm512_subs_epu16(a, b), _mm512_subs_epu16(b, a));
    return _mm512_madd_epi16(_mm512_xor_si512(d, _mm512_set1_epi16(-32768)), _mm512_set1_epi16(1));
}

// Bytes: 64 a vector, summed into 64-bit lanes.
struct ByteLanes {
    static constexpr int kPerVector = 64;
    __attribute__((target("avx512bw"))) static __m512i Load(uint64_t keep, const uint8_t* p) {
        return _mm512_maskz_loadu_epi8(_cvtu64_mask64(keep), p);
    }
    __attribute__((target("avx512bw"))) static __m512i Add(__m512i lanes, __m512i a, __m512i b) {
        return _mm512_add_epi64(lanes, _mm512_sad_epu8(a, b));
    }
    __attribute__((target("avx512bw"))) static int64_t Total(__m512i lanes, int) {
        return LaneSum64x8(lanes);
    }
};

// Rows up to this many words keep a row's lanes and their total within 32 bits: each vector moves a lane
// by at most 65536, and the sixteen lanes' total by at most 2^20.
constexpr int kMaxWordsPerLaneSum = 32 * 1024;

// Words: 32 a vector, pairs summed into 32-bit lanes less 65536 each.
struct WordLanes {
    static constexpr int kPerVector = 32;
    __attribute__((target("avx512bw"))) static __m512i Load(uint64_t keep, const uint16_t* p) {
        return _mm512_maskz_loadu_epi16(_cvtu32_mask32(static_cast<uint32_t>(keep)), p);
    }
    __attribute__((target("avx512bw"))) static __m512i Add(__m512i lanes, __m512i a, __m512i b) {
        return _mm512_add_epi32(lanes, WordPairs64(a, b));
    }
    __attribute__((target("avx512bw"))) static int64_t Total(__m512i lanes, int vectors) {
        return LaneSum32x16(lanes) + int64_t{vectors} * 32 * 32768;
    }
};

template <class Lanes, class T>
__attribute__((target("avx512bw"))) int64_t SadRows_AVX512(const SadWindows<T>& w, int r, int64_t sum,
                                                           int64_t limit, int* next) {
    constexpr int kPer = Lanes::kPerVector;
    const int full = w.n / kPer, rest = w.n % kPer, vectors = full + (rest > 0);
    const uint64_t keep = rest ? (uint64_t{1} << rest) - 1 : 0;
    for (; r < w.rows && sum < limit; ++r) {
        const T *a = w.a + r * w.aStride, *b = w.b + r * w.bStride;
        __m512i lanes = _mm512_setzero_si512();
        for (int v = 0; v < full; ++v)
            lanes = Lanes::Add(lanes, _mm512_loadu_si512(a + kPer * v), _mm512_loadu_si512(b + kPer * v));
        if (rest)
            lanes = Lanes::Add(lanes, Lanes::Load(keep, a + kPer * full), Lanes::Load(keep, b + kPer * full));
        sum += Lanes::Total(lanes, vectors);
    }
    *next = r;
    return sum;
}

// The narrower forms row by row.
template <class T, int64_t (*rowSum)(const T*, const T*, int)>
int64_t SadRowsByRow(const SadWindows<T>& w, int r, int64_t sum, int64_t limit, int* next) {
    for (; r < w.rows && sum < limit; ++r) sum += rowSum(w.a + r * w.aStride, w.b + r * w.bStride, w.n);
    *next = r;
    return sum;
}

// Two pixels (eight words) at a time, the fourth word of each masked out, b read backwards (a pixel is
// 64 bits, so swapping the halves of a pair reverses it).
int64_t SadMirrored_SSE2(const Pixel* a, const Pixel* b, int n) {
    const __m128i channels = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    int64_t total = 0;
    int i = 0;
    while (i + 2 <= n) {
        __m128i lanes = zero;
        for (int v = 0; v < kVectorsPerFlush && i + 2 <= n; ++v, i += 2) {
            const __m128i vb = _mm_shuffle_epi32(Load(b + n - 2 - i), _MM_SHUFFLE(1, 0, 3, 2));
            const __m128i va = Load(a + i);
            const __m128i d =
                _mm_and_si128(_mm_or_si128(_mm_subs_epu16(va, vb), _mm_subs_epu16(vb, va)), channels);
            lanes =
                _mm_add_epi32(lanes, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
        }
        total += LaneSum32(lanes);
    }
    if (i < n)
        for (int c = 0; c < 3; ++c) total += std::abs(int(a[i].c[c]) - int(b[n - 1 - i].c[c]));
    return total;
}

// The same four pixels at a time, flushed twice as often since the two halves of a lane are added; the
// last pixels go through the two-pixel loop.
__attribute__((target("avx2"))) int64_t SadMirrored_AVX2(const Pixel* a, const Pixel* b, int n) {
    const __m256i channels = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    int64_t total = 0;
    int i = 0;
    while (i + 4 <= n) {
        __m256i lanes = zero;
        for (int v = 0; v < kVectorsPerFlush / 2 && i + 4 <= n; ++v, i += 4) {
            const __m256i vb = _mm256_permute4x64_epi64(Load32(b + n - 4 - i), _MM_SHUFFLE(0, 1, 2, 3));
            const __m256i va = Load32(a + i);
            const __m256i d = _mm256_and_si256(
                _mm256_or_si256(_mm256_subs_epu16(va, vb), _mm256_subs_epu16(vb, va)), channels);
            lanes = _mm256_add_epi32(
                lanes, _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero)));
        }
        total += LaneSum32x8(lanes);
    }
    return total + SadMirrored_SSE2(a + i, b, n - i);
}

bool HasAvx2() { return cpu_features & kCpuAvx2; }
bool HasAvx512Bw() { return (cpu_features & (kCpuAvx512F | kCpuAvx512Bw)) == (kCpuAvx512F | kCpuAvx512Bw); }

}  // namespace

template <>
int64_t SadRowsWhileBelow(const SadWindows<uint8_t>& w, int first, int64_t sum, int64_t limit, int* next) {
    if (HasAvx512Bw()) return SadRows_AVX512<ByteLanes>(w, first, sum, limit, next);
    if (HasAvx2()) return SadRowsByRow<uint8_t, SadBytes_AVX2>(w, first, sum, limit, next);
    return SadRowsByRow<uint8_t, SadBytes_SSE2>(w, first, sum, limit, next);
}

template <>
int64_t SadRowsWhileBelow(const SadWindows<uint16_t>& w, int first, int64_t sum, int64_t limit, int* next) {
    if (HasAvx512Bw() && w.n <= kMaxWordsPerLaneSum)
        return SadRows_AVX512<WordLanes>(w, first, sum, limit, next);
    if (HasAvx2()) return SadRowsByRow<uint16_t, SadWords_AVX2>(w, first, sum, limit, next);
    return SadRowsByRow<uint16_t, SadWords_SSE2>(w, first, sum, limit, next);
}

int64_t SadMirroredPixels(const Pixel* a, const Pixel* b, int n) {
    return HasAvx2() ? SadMirrored_AVX2(a, b, n) : SadMirrored_SSE2(a, b, n);
}
