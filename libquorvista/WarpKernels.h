#pragma once
// The image warp's row kernels, internal to ImageWarp.cpp. Each takes the source positions of a run of
// output pixels (column, row pairs, NaN pairs where there is no source) and writes the pixels. The
// positions of eight pixels are prepared at once in AVX (rounding, phases, tap origins, whether every tap
// lies inside the source); the taps of each pixel then accumulate with its channels in the four lanes of
// a float vector, one tap after the other in the filter's order, so that every channel gets exactly the
// sums of a scalar loop. A position far outside the source (or NaN) is recognised before any conversion
// to an integer.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Mave/Main/lens/WarpFilterTables.h"

namespace QuorvistaLib {
namespace warpkernels {

// Loads a pixel's channels into float lanes (lane 3 is 0 for RGB) and stores lanes back, clamped.
template <class Pix, int Channels>
struct PixelIO;

// Integer pixels also load and store two at a time (the first in the low half of a vector); their
// products are never -0, so a sum of them may start from its first term instead of from zero.
inline __m256 Halves(__m128i low, __m128i high) {
    return _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1));
}

inline __m128i ClampedWords(__m256 v, __m256 maxValue) {
    v = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), maxValue), _mm256_set1_ps(0.5f));
    const __m256i words = _mm256_cvttps_epi32(v);
    return _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extractf128_si256(words, 1));
}

template <int Channels>
struct PixelIO<uint8_t, Channels> {
    static constexpr int kBytes = Channels;
    static constexpr bool kStreams = false;
    static constexpr bool kPairs = Channels == 4;
    static __m256 load2(const uint8_t* a, const uint8_t* b) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return Halves(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(x))),
                      _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(y))));
    }
    static void store2(uint8_t* p, __m256 v, __m256 maxValue) {
        const __m128i words = ClampedWords(v, maxValue);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
    }
    static __m128 load(const uint8_t* p) {
        uint32_t bits = 0;
        std::memcpy(&bits, p, Channels);
        return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(bits))));
    }
    // Clamped to [0, max], plus 0.5, truncated (saturating, should max exceed the type).
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), maxValue), _mm_set1_ps(0.5f));
        const __m128i words = _mm_packus_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        const uint32_t bits = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(p, &bits, Channels);
    }
};

template <int Channels>
struct PixelIO<uint16_t, Channels> {
    static constexpr int kBytes = 2 * Channels;
    static constexpr bool kStreams = false;
    static constexpr bool kPairs = Channels == 4;
    static __m256 load2(const uint8_t* a, const uint8_t* b) {
        return Halves(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                      _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    }
    static void store2(uint8_t* p, __m256 v, __m256 maxValue) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), ClampedWords(v, maxValue));
    }
    static __m128 load(const uint8_t* p) {
        uint64_t bits = 0;
        std::memcpy(&bits, p, Channels * 2);
        return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_cvtsi64_si128(int64_t(bits))));
    }
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), maxValue), _mm_set1_ps(0.5f));
        const __m128i words = _mm_packus_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        const uint64_t bits = uint64_t(_mm_cvtsi128_si64(words));
        std::memcpy(p, &bits, Channels * 2);
    }
};

// Float: limited from above only; a NaN passes (min returns its second operand then).
template <>
struct PixelIO<float, 4> {
    static constexpr int kBytes = 16;
    static constexpr bool kPairs = false;
    static constexpr bool kStreams = true;  // stream(): store() past the caches, p 16-byte aligned
    static __m256 load2(const uint8_t*, const uint8_t*) { return _mm256_setzero_ps(); }
    static void store2(uint8_t*, __m256, __m256) {}
    static __m128 load(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        _mm_storeu_ps(reinterpret_cast<float*>(p), _mm_min_ps(maxValue, v));
    }
    static void stream(uint8_t* p, __m128 v, __m128 maxValue) {
        _mm_stream_ps(reinterpret_cast<float*>(p), _mm_min_ps(maxValue, v));
    }
};

template <>
struct PixelIO<float, 3> {
    static constexpr int kBytes = 12;
    static constexpr bool kPairs = false;
    static constexpr bool kStreams = false;
    static __m256 load2(const uint8_t*, const uint8_t*) { return _mm256_setzero_ps(); }
    static void store2(uint8_t*, __m256, __m256) {}
    static __m128i mask() { return _mm_setr_epi32(-1, -1, -1, 0); }
    static __m128 load(const uint8_t* p) {
        return _mm_maskload_ps(reinterpret_cast<const float*>(p), mask());
    }
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        _mm_maskstore_ps(reinterpret_cast<float*>(p), mask(), _mm_min_ps(maxValue, v));
    }
};

struct Source {
    const uint8_t* data;
    int64_t rowBytes;
    int width;
    int height;

    template <int Bytes>
    const uint8_t* at(int x, int y) const {
        return data + y * rowBytes + int64_t(x) * Bytes;
    }
};

struct Output {
    uint8_t* pixels;  // the first pixel of the run
    __m128 maxValue;  // colour maximum in lanes 0 to 2, alpha maximum in lane 3
    bool copies;      // storing a loaded pixel gives back its bytes (integers whose maxima hold the type)
};

// Eight positions split into columns and rows; lanes past count are NaN.
inline void LoadPositions(const float* pairs, int count, __m256* x, __m256* y) {
    __m256 a, b;
    if (count >= 8) {
        a = _mm256_loadu_ps(pairs);
        b = _mm256_loadu_ps(pairs + 8);
    } else {
        alignas(32) float padded[16];
        std::fill(padded, padded + 16, std::numeric_limits<float>::quiet_NaN());
        std::copy(pairs, pairs + 2 * count, padded);
        a = _mm256_load_ps(padded);
        b = _mm256_load_ps(padded + 8);
    }
    const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20), hi = _mm256_permute2f128_ps(a, b, 0x31);
    *x = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    *y = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// Lanes whose value v satisfies lo <= v < hi (false for NaN).
inline __m256 Within(__m256 v, float lo, float hi) {
    return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(lo), _CMP_GE_OQ),
                         _mm256_cmp_ps(v, _mm256_set1_ps(hi), _CMP_LT_OQ));
}

// Integers of lanes in mask (whole numbers in int range there), 0 elsewhere.
inline void ToInt(__m256 v, __m256 mask, int32_t* out) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(_mm256_and_ps(v, mask)));
}

// Asks for the source pixel at a position further on in the run (and with below, the one under it), so
// that it is in the caches when its turn comes. Any position will do: a prefetch never faults.
template <int Bytes>
inline void Prefetch(const Source& src, const float* pair, bool below) {
    const __m128i xy = _mm_cvttps_epi32(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair))));
    const uintptr_t at = uintptr_t(src.data) +
                         uintptr_t(int64_t(_mm_extract_epi32(xy, 1))) * uintptr_t(src.rowBytes) +
                         uintptr_t(int64_t(_mm_cvtsi128_si32(xy))) * Bytes;
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    if (below) _mm_prefetch(reinterpret_cast<const char*>(at + uintptr_t(src.rowBytes)), _MM_HINT_T0);
}

inline __m128 Divided(__m128 acc, float sum) { return _mm_div_ps(acc, _mm_set1_ps(sum)); }

// Float RGBA runs of at least this many pixels are written past the caches when aligned: so long an
// output would leave them before it is read again (measured: about 1.2x on 4K float RGBA Nearest, 15
// threads, 0.96x on one; 8-bit outputs, and Bilinear, were slower so).
constexpr int kStreamPixels = 1024;

// Rounded half away from zero; exact, since the fraction of a float is a float.
inline __m256 RoundedHalfAway(__m256 s) {
    const __m256 half = _mm256_set1_ps(0.5f), sign = _mm256_set1_ps(-0.0f);
    const __m256 t = _mm256_round_ps(s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 away = _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(s, t)), half, _CMP_GE_OQ);
    const __m256 one = _mm256_or_ps(_mm256_set1_ps(1.0f), _mm256_and_ps(sign, s));
    return _mm256_add_ps(t, _mm256_and_ps(away, one));
}

// The nearest pixels of up to eight positions and which of them lie inside the source.
inline void NearestPixels(const Source& src, const float* pairs, int count, __m256* rx, __m256* ry,
                          __m256* inside) {
    __m256 sx, sy;
    LoadPositions(pairs, count, &sx, &sy);
    *rx = RoundedHalfAway(sx);
    *ry = RoundedHalfAway(sy);
    *inside = _mm256_and_ps(Within(*rx, 0, float(src.width)), Within(*ry, 0, float(src.height)));
}

// Whether the byte offsets of every source pixel (and of the row below) fit 32 bits.
inline bool Offsets32(const Source& src) {
    const int64_t rowBytes = src.rowBytes < 0 ? -src.rowBytes : src.rowBytes;
    return rowBytes <= INT32_MAX / src.height &&
           int64_t(src.height) * rowBytes + 8 * int64_t(src.width) <= INT32_MAX;
}

// The byte offsets of eight source pixels of PixelBytes bytes (4 or 16), columns x and rows y (32-bit
// offsets, see Offsets32).
template <int PixelBytes>
__attribute__((target("avx2"))) inline void PixelOffsets(const Source& src, __m256i x, __m256i y,
                                                         int32_t* offset) {
    static_assert(PixelBytes == 4 || PixelBytes == 16, "RGBA of 8-bit or float channels");
    _mm256_store_si256(reinterpret_cast<__m256i*>(offset),
                       _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(int32_t(src.rowBytes))),
                                        _mm256_slli_epi32(x, PixelBytes == 4 ? 2 : 4)));
}

// Whether Nearest's eight-wide paths serve a source: 32-bit offsets (Offsets32), and sizes whose bounds
// less a half are floats (see NearestOffsets).
inline bool NearestEightWide(const Source& src) {
    return Offsets32(src) && src.width <= 1 << 23 && src.height <= 1 << 23;
}

// trunc(s), plus one where s − trunc(s) ≥ 0.5: s rounded half away from zero for s > −0.5 in int range.
__attribute__((target("avx2"))) inline __m256i NearestIndex(__m256 s) {
    const __m256 t = _mm256_round_ps(s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(s, t), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    return _mm256_sub_epi32(_mm256_cvttps_epi32(t), _mm256_castps_si256(up));  // a set mask is -1
}

// A source as NearestOffsets takes it, set up once per run. Offsets count from the source's lowest address
// (its last row when rows go up in memory), so that a pixel's is never negative.
struct NearestSource {
    const uint8_t* lowest;
    __m256i rowBytes, firstRow;  // firstRow: the row at lowest
    __m256 low, highX, highY;    // −0.5, width − 0.5, height − 0.5

    explicit NearestSource(const Source& src)
        : lowest(src.rowBytes < 0 ? src.data + (src.height - 1) * src.rowBytes : src.data),
          rowBytes(_mm256_set1_epi32(int32_t(src.rowBytes))),
          firstRow(_mm256_set1_epi32(src.rowBytes < 0 ? src.height - 1 : 0)),
          low(_mm256_set1_ps(-0.5f)),
          highX(_mm256_set1_ps(float(src.width) - 0.5f)),
          highY(_mm256_set1_ps(float(src.height) - 0.5f)) {}
};

// The byte offsets from lowest of the nearest source pixels of eight positions (0 where there is none),
// and the lanes that have one (all bits set; else 0). A position rounded half away from zero lies in
// 0 … size − 1 exactly when −0.5 < s < size − 0.5 (then NearestIndex); 32-bit offsets, sizes up to 2^23
// (NearestEightWide).
template <int PixelBytes>
__attribute__((target("avx2"))) inline __m256i NearestOffsets(const NearestSource& src, const float* pairs,
                                                              __m256i* inside) {
    static_assert(PixelBytes == 4 || PixelBytes == 16, "RGBA of 8-bit or float channels");
    __m256 sx, sy;
    LoadPositions(pairs, 8, &sx, &sy);
    const __m256 inX =
        _mm256_and_ps(_mm256_cmp_ps(sx, src.low, _CMP_GT_OQ), _mm256_cmp_ps(sx, src.highX, _CMP_LT_OQ));
    const __m256 inY =
        _mm256_and_ps(_mm256_cmp_ps(sy, src.low, _CMP_GT_OQ), _mm256_cmp_ps(sy, src.highY, _CMP_LT_OQ));
    *inside = _mm256_castps_si256(_mm256_and_ps(inX, inY));
    const __m256i offset =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(NearestIndex(sy), src.firstRow), src.rowBytes),
                         _mm256_slli_epi32(NearestIndex(sx), PixelBytes == 4 ? 2 : 4));
    return _mm256_and_si256(offset, *inside);
}

// Nearest copies of the whole groups of eight 8-bit RGBA pixels of a run, without branches (see
// NearestOffsets): the eight source pixels gathered into one vector, the lanes without one cleared
// (measured: half the instructions of a pixel at a time, later 4K frames about 1.35x on one thread).
// Returns the pixels done.
__attribute__((target("avx2"))) inline int NearestRowRgba8(const Source& source, const float* pairs,
                                                           int count, uint8_t* to) {
    const NearestSource src(source);
    const int whole = count / 8 * 8;
    for (int i = 0; i < whole; i += 8, pairs += 16, to += 32) {
        __m256i inside;
        const __m256i offset = NearestOffsets<4>(src, pairs, &inside);
        // Four pixels, at the offsets of a half of offset.
        const auto four = [&](__m128i at) {
            const auto pixel = [&](uint32_t bytes) {
                int32_t bits;
                std::memcpy(&bits, src.lowest + bytes, 4);
                return bits;
            };
            __m128i v = _mm_cvtsi32_si128(pixel(uint32_t(_mm_cvtsi128_si32(at))));
            v = _mm_insert_epi32(v, pixel(uint32_t(_mm_extract_epi32(at, 1))), 1);
            v = _mm_insert_epi32(v, pixel(uint32_t(_mm_extract_epi32(at, 2))), 2);
            return _mm_insert_epi32(v, pixel(uint32_t(_mm_extract_epi32(at, 3))), 3);
        };
        const __m256i pixels =
            _mm256_inserti128_si256(_mm256_castsi128_si256(four(_mm256_castsi256_si128(offset))),
                                    four(_mm256_extracti128_si256(offset, 1)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_and_si256(pixels, inside));
    }
    return whole;
}

// Pixels ahead whose source lines Nearest asks for: where the source path bends across rows the
// processor's own prefetch loses the stream (measured: about 1.1x on 4K float RGBA, 15 threads).
constexpr int kNearestAhead = 32;

// Nearest for the whole groups of eight float RGBA pixels of a run, without branches (see NearestOffsets),
// streamed as NearestKernel streams. Returns the pixels done.
__attribute__((target("avx2"))) inline int NearestRowRgbaF(const Source& src, const float* pairs, int count,
                                                           uint8_t* to, __m128 maxValue, bool stream) {
    const NearestSource nearest(src);
    const int whole = count / 8 * 8;
    for (int i = 0; i < whole; i += 8, pairs += 16) {
        if (i + kNearestAhead + 8 <= count) {
            Prefetch<16>(src, pairs + 2 * kNearestAhead, false);
            Prefetch<16>(src, pairs + 2 * (kNearestAhead + 4), false);
        }
        __m256i inside;
        alignas(32) int32_t offset[8], keep[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(offset), NearestOffsets<16>(nearest, pairs, &inside));
        _mm256_store_si256(reinterpret_cast<__m256i*>(keep), inside);
        for (int k = 0; k < 8; ++k, to += 16) {
            const __m128 v =
                _mm_and_ps(_mm_castsi128_ps(_mm_set1_epi32(keep[k])),
                           _mm_loadu_ps(reinterpret_cast<const float*>(nearest.lowest + offset[k])));
            if (stream)
                PixelIO<float, 4>::stream(to, v, maxValue);
            else
                PixelIO<float, 4>::store(to, v, maxValue);
        }
    }
    return whole;
}

// Nearest: the pixel at the position rounded half away from zero, or zero outside the source.
template <class IO>
struct NearestKernel {
    Source src;
    // 8-bit or float RGBA with AVX2 and a source NearestEightWide serves: NearestRowRgba8 for 8-bit
    // copies, NearestRowRgbaF for float.
    bool eightWide = false;

    void run(const float* pairs, int count, const Output& out) const {
        uint8_t* to = out.pixels;
        if constexpr (std::is_same<IO, PixelIO<uint8_t, 4>>::value) {
            if (eightWide && out.copies) {
                const int done = NearestRowRgba8(src, pairs, count, to);
                pairs += 2 * done;
                to += 4 * done;
                count -= done;
            }
        }
        const bool stream = IO::kStreams && count >= kStreamPixels && uintptr_t(to) % 16 == 0;
        if constexpr (std::is_same<IO, PixelIO<float, 4>>::value) {
            if (eightWide) {
                const int done = NearestRowRgbaF(src, pairs, count, to, out.maxValue, stream);
                pairs += 2 * done;
                to += 16 * done;
                count -= done;
            }
        }
        for (int i = 0; i < count; i += 8, pairs += 16) {
            if (i + kNearestAhead + 8 <= count)
                for (int k = 0; k < 8; k += std::max(1, 64 / IO::kBytes))
                    Prefetch<IO::kBytes>(src, pairs + 2 * (kNearestAhead + k), false);
            __m256 rx, ry, inside;
            NearestPixels(src, pairs, count - i, &rx, &ry, &inside);
            alignas(32) int32_t ix[8], iy[8];
            ToInt(rx, inside, ix);
            ToInt(ry, inside, iy);
            const int insideBits = _mm256_movemask_ps(inside);
            for (int k = 0; k < std::min(8, count - i); ++k, to += IO::kBytes) {
                if (out.copies) {
                    if (insideBits >> k & 1)
                        std::memcpy(to, src.at<IO::kBytes>(ix[k], iy[k]), IO::kBytes);
                    else
                        std::memset(to, 0, IO::kBytes);
                    continue;
                }
                const __m128 v =
                    insideBits >> k & 1 ? IO::load(src.at<IO::kBytes>(ix[k], iy[k])) : _mm_setzero_ps();
                if constexpr (IO::kStreams) {
                    if (stream) {
                        IO::stream(to, v, out.maxValue);
                        continue;
                    }
                }
                IO::store(to, v, out.maxValue);
            }
        }
        if (stream) _mm_sfence();
    }
};

// One block of BilinearRowRgba8: its weights, divisors and taps, or interior false.
struct BilinearEight {
    bool interior;
    bool anyDivides;
    __m256 wt[4];
    __m256 divisor;
    __m256i taps[4];
};

__attribute__((target("avx2"))) inline void PrepareEight(const Source& src, const float* pairs,
                                                         BilinearEight* b) {
    const float w = float(src.width), h = float(src.height);
    __m256 sx, sy;
    LoadPositions(pairs, 8, &sx, &sy);
    const __m256 fx0 = _mm256_floor_ps(sx), fy0 = _mm256_floor_ps(sy);
    b->interior = _mm256_movemask_ps(_mm256_and_ps(Within(fx0, 0, w - 1), Within(fy0, 0, h - 1))) == 255;
    if (!b->interior) return;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 fx = _mm256_sub_ps(sx, fx0), fy = _mm256_sub_ps(sy, fy0);
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    b->wt[0] = _mm256_mul_ps(gx, gy);
    b->wt[1] = _mm256_mul_ps(fx, gy);
    b->wt[2] = _mm256_mul_ps(gx, fy);
    b->wt[3] = _mm256_mul_ps(fx, fy);
    const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(b->wt[0], b->wt[1]), b->wt[2]), b->wt[3]);
    const __m256 divides =
        _mm256_and_ps(_mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GT_OQ), _mm256_cmp_ps(s, one, _CMP_LT_OQ));
    b->divisor = _mm256_blendv_ps(one, s, divides);  // x / 1 is x
    b->anyDivides = _mm256_movemask_ps(divides) != 0;
    alignas(32) int32_t offset[8];
    PixelOffsets<4>(src, _mm256_cvttps_epi32(fx0), _mm256_cvttps_epi32(fy0), offset);
    // Two pixels' two taps of a row in a 128-bit half.
    const auto two = [](const uint8_t* a, const uint8_t* b) {
        return _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                            reinterpret_cast<const double*>(b));
    };
    for (int r = 0; r < 2; ++r) {
        const uint8_t* row = src.data + r * src.rowBytes;
        const auto at = [&](int k) { return row + offset[k]; };
        // Pixels 0, 1, 4, 5 and 2, 3, 6, 7, so that the even and odd dwords come out in pixel order.
        const __m256 a = _mm256_castpd_ps(_mm256_set_m128d(two(at(4), at(5)), two(at(0), at(1))));
        const __m256 c = _mm256_castpd_ps(_mm256_set_m128d(two(at(6), at(7)), two(at(2), at(3))));
        b->taps[2 * r] = _mm256_castps_si256(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0)));
        b->taps[2 * r + 1] = _mm256_castps_si256(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

// 8-bit RGBA bilinear over a run with AVX2. A block of eight pixels whose four taps all lie inside the
// source is done channel by channel in the lanes of vectors, each pixel's two taps of a row in one 8-byte
// load, with the same sums as the pixel path (the products in tap order, then the division); any other
// block, and the last pixels of the run, go to block(pairs, n, to). The next block's taps are loaded
// before the sums of the current one (measured: about 1.2x, 4K 8-bit RGBA, one thread). Source offsets
// are 32-bit (Offsets32 says whether the source allows that).
template <class Block>
__attribute__((target("avx2"))) void BilinearRowRgba8(const Source& src, const float* pairs, int count,
                                                      uint8_t* to, __m128 maxValue, const Block& block) {
    const __m256 half = _mm256_set1_ps(0.5f);
    alignas(16) float maxima[4];
    _mm_store_ps(maxima, maxValue);
    // The sums are never negative; above 255 they saturate alike, so maxima of 255 or more need no limit.
    const bool limits = _mm_movemask_ps(_mm_cmpnge_ps(maxValue, _mm_set1_ps(255.0f))) != 0;
    // Byte c of each dword into the dword's low byte, the rest zero; bytes into pixel order after packing.
    __m256i channel[4];
    for (int c = 0; c < 4; ++c)
        channel[c] = _mm256_add_epi32(_mm256_setr_epi32(0, 4, 8, 12, 0, 4, 8, 12),
                                      _mm256_set1_epi32(int32_t(0x80808000u) + c));
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                                12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    constexpr int kAhead = 64;  // pixels; prefetching measured about 1.25x on 4K 8-bit RGBA, one thread
    const int whole = count / 8 * 8;
    BilinearEight next;
    if (whole) PrepareEight(src, pairs, &next);
    for (int i = 0; i < whole; i += 8, pairs += 16, to += 32) {
        const BilinearEight b = next;
        if (i + 8 < whole) PrepareEight(src, pairs + 16, &next);
        if ((i & 8) == 0 && i + 8 + kAhead < count) Prefetch<4>(src, pairs + 2 * (8 + kAhead), true);
        if (!b.interior) {
            block(pairs, 8, to);
            continue;
        }
        __m256i v[4];
        for (int c = 0; c < 4; ++c) {
            __m256 acc =
                _mm256_mul_ps(b.wt[0], _mm256_cvtepi32_ps(_mm256_shuffle_epi8(b.taps[0], channel[c])));
            for (int t = 1; t < 4; ++t)
                acc = _mm256_add_ps(
                    acc,
                    _mm256_mul_ps(b.wt[t], _mm256_cvtepi32_ps(_mm256_shuffle_epi8(b.taps[t], channel[c]))));
            if (b.anyDivides) acc = _mm256_div_ps(acc, b.divisor);
            if (limits) acc = _mm256_min_ps(acc, _mm256_set1_ps(maxima[c]));
            v[c] = _mm256_cvttps_epi32(_mm256_add_ps(acc, half));
        }
        // Saturated to 0..255 (as the pixel path's store), then channels interleaved per pixel.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_shuffle_epi8(bytes, interleave));
    }
    if (whole < count) block(pairs, count - whole, to);
}

// Bilinear: weights (1 - fx)(1 - fy), fx(1 - fy), (1 - fx)fy, fx fy on the four neighbours; taps outside
// the source are skipped, and a weight sum between 0 and 1 is divided out.
template <class IO>
struct BilinearKernel {
    Source src;
    bool eightWide = false;  // 8-bit RGBA with AVX2 and 32-bit source offsets: BilinearRowRgba8

    void run(const float* pairs, int count, const Output& out) const {
        if constexpr (std::is_same<IO, PixelIO<uint8_t, 4>>::value) {
            if (eightWide)
                return BilinearRowRgba8(src, pairs, count, out.pixels, out.maxValue,
                                        [&](const float* p, int n, uint8_t* to) { block(p, n, to, out); });
        }
        uint8_t* to = out.pixels;
        for (int i = 0; i < count; i += 8, pairs += 16, to += 8 * IO::kBytes)
            block(pairs, std::min(8, count - i), to, out);
    }

    // Pixels 0 to n - 1 (n at most 8) of the run from pairs and to.
    void block(const float* pairs, int n, uint8_t* to, const Output& out) const {
        const float w = float(src.width), h = float(src.height);
        __m256 sx, sy;
        LoadPositions(pairs, n, &sx, &sy);
        const __m256 near = _mm256_and_ps(Within(sx, -8, w + 8), Within(sy, -8, h + 8));
        const __m256 fx0 = _mm256_floor_ps(sx), fy0 = _mm256_floor_ps(sy);
        const __m256 fx = _mm256_sub_ps(sx, fx0), fy = _mm256_sub_ps(sy, fy0);
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
        alignas(32) float wt[4][8], sum[8];
        const __m256 w0 = _mm256_mul_ps(gx, gy), w1 = _mm256_mul_ps(fx, gy);
        const __m256 w2 = _mm256_mul_ps(gx, fy), w3 = _mm256_mul_ps(fx, fy);
        _mm256_store_ps(wt[0], w0);
        _mm256_store_ps(wt[1], w1);
        _mm256_store_ps(wt[2], w2);
        _mm256_store_ps(wt[3], w3);
        _mm256_store_ps(sum, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(w0, w1), w2), w3));
        const __m256 interior = _mm256_and_ps(Within(fx0, 0, w - 1), Within(fy0, 0, h - 1));
        alignas(32) int32_t ix[8], iy[8];
        ToInt(fx0, near, ix);
        ToInt(fy0, near, iy);
        const int nearBits = _mm256_movemask_ps(near), interiorBits = _mm256_movemask_ps(interior);
        for (int k = 0; k < n; ++k, to += IO::kBytes) {
            if (IO::kPairs && k + 1 < n && (interiorBits >> k & 3) == 3) {
                pair(wt, sum, ix, iy, k, to, out);
                ++k;
                to += IO::kBytes;
                continue;
            }
            __m128 acc = _mm_setzero_ps();
            if (interiorBits >> k & 1) {
                const uint8_t* p = src.at<IO::kBytes>(ix[k], iy[k]);
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt[0][k]), IO::load(p)));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt[1][k]), IO::load(p + IO::kBytes)));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt[2][k]), IO::load(p + src.rowBytes)));
                acc = _mm_add_ps(acc,
                                 _mm_mul_ps(_mm_set1_ps(wt[3][k]), IO::load(p + src.rowBytes + IO::kBytes)));
                if (sum[k] > 0 && sum[k] < 1) acc = Divided(acc, sum[k]);
            } else if (nearBits >> k & 1) {
                float s = 0;
                for (int t = 0; t < 4; ++t) {
                    const int x = ix[k] + (t & 1), y = iy[k] + (t >> 1);
                    if (x < 0 || y < 0 || x >= src.width || y >= src.height) continue;
                    acc = _mm_add_ps(acc,
                                     _mm_mul_ps(_mm_set1_ps(wt[t][k]), IO::load(src.at<IO::kBytes>(x, y))));
                    s += wt[t][k];
                }
                if (s > 0 && s < 1) acc = Divided(acc, s);
            }
            IO::store(to, acc, out.maxValue);
        }
    }

    // Pixels k and k + 1, both with all four taps inside, in the two halves of a vector.
    void pair(const float (*wt)[8], const float* sum, const int32_t* ix, const int32_t* iy, int k,
              uint8_t* to, const Output& out) const {
        const uint8_t* a = src.at<IO::kBytes>(ix[k], iy[k]);
        const uint8_t* b = src.at<IO::kBytes>(ix[k + 1], iy[k + 1]);
        const int64_t offset[4] = {0, IO::kBytes, src.rowBytes, src.rowBytes + IO::kBytes};
        const auto weight = [&](int t) {
            return _mm256_set_m128(_mm_set1_ps(wt[t][k + 1]), _mm_set1_ps(wt[t][k]));
        };
        __m256 acc = _mm256_mul_ps(weight(0), IO::load2(a, b));
        for (int t = 1; t < 4; ++t)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(weight(t), IO::load2(a + offset[t], b + offset[t])));
        const auto divides = [](float s) { return s > 0 && s < 1; };
        if (divides(sum[k]) || divides(sum[k + 1])) {
            const auto divisor = [&](float s) { return divides(s) ? s : 1.0f; };  // x / 1 is x
            acc = _mm256_div_ps(
                acc, _mm256_set_m128(_mm_set1_ps(divisor(sum[k + 1])), _mm_set1_ps(divisor(sum[k]))));
        }
        IO::store2(to, acc, _mm256_set_m128(out.maxValue, out.maxValue));
    }
};

// What a table entry gives when all its taps lie inside the source: the weight sum in tap order, and
// whether that sum is divided out and whether some weights are exactly zero (those taps are skipped).
struct EntryInfo {
    float sum;
    bool divide;
    bool hasZero;
};

inline bool DividesBySum(float sum) { return sum > 0 && std::fabs(double(sum) - 1.0) > 0.000001; }

template <int Taps, int Floats>
struct Table {
    const float* weights;
    EntryInfo info[kWarpPhases * kWarpPhases];

    explicit Table(const float* table) : weights(table) {
        for (int e = 0; e < kWarpPhases * kWarpPhases; ++e) {
            float sum = 0;
            bool hasZero = false;
            for (int i = 0; i < Taps * Taps; ++i) {
                const float w = table[e * Floats + i];
                if (w == 0)
                    hasZero = true;
                else
                    sum += w;
            }
            info[e] = {sum, DividesBySum(sum), hasZero};
        }
    }
};

// Weight tables: the entry of the position's phases (64ths of a pixel) weights taps x taps source pixels
// from (floor - offset) in each axis, row by row. Rows outside the source are skipped, then columns, then
// zero weights; a sum of the remaining weights above 0 that differs from 1 by more than 1e-6 is divided out.
template <class IO, int Taps, int Floats>
struct TableKernel {
    Source src;
    const Table<Taps, Floats>* table;
    static constexpr int kFirst = -(Taps / 2 - 1);

    void run(const float* pairs, int count, const Output& out) const {
        uint8_t* to = out.pixels;
        const float w = float(src.width), h = float(src.height);
        for (int i = 0; i < count; i += 8, pairs += 16) {
            __m256 sx, sy;
            LoadPositions(pairs, count - i, &sx, &sy);
            const __m256 near = _mm256_and_ps(Within(sx, -8, w + 8), Within(sy, -8, h + 8));
            const __m256 fx0 = _mm256_floor_ps(sx), fy0 = _mm256_floor_ps(sy);
            // Phases in whole 64ths, capped at 63, and the entry index, all exact in float.
            const __m256 scale = _mm256_set1_ps(64.0f), last = _mm256_set1_ps(float(kWarpPhases - 1));
            const auto phase = [&](__m256 s, __m256 s0) {
                return _mm256_min_ps(_mm256_round_ps(_mm256_mul_ps(_mm256_sub_ps(s, s0), scale),
                                                     _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                                     last);
            };
            const __m256 index = _mm256_add_ps(_mm256_mul_ps(phase(sy, fy0), scale), phase(sx, fx0));
            alignas(32) int32_t entry[8], ix[8], iy[8];
            ToInt(index, near, entry);
            const __m256 first = _mm256_set1_ps(float(kFirst));
            const __m256 tx = _mm256_add_ps(fx0, first), ty = _mm256_add_ps(fy0, first);
            const __m256 interior = _mm256_and_ps(Within(tx, 0, w - Taps + 1), Within(ty, 0, h - Taps + 1));
            ToInt(tx, near, ix);
            ToInt(ty, near, iy);
            const int nearBits = _mm256_movemask_ps(near), interiorBits = _mm256_movemask_ps(interior);
            for (int k = 0; k < std::min(8, count - i); ++k, to += IO::kBytes) {
                __m128 acc = _mm_setzero_ps();
                const float* weights = table->weights + entry[k] * Floats;
                if (interiorBits >> k & 1) {
                    const EntryInfo& info = table->info[entry[k]];
                    const uint8_t* p = src.at<IO::kBytes>(ix[k], iy[k]);
                    acc = info.hasZero ? inside<true>(weights, p) : inside<false>(weights, p);
                    if (info.divide) acc = Divided(acc, info.sum);
                } else if (nearBits >> k & 1) {
                    acc = nearEdge(weights, ix[k], iy[k]);
                }
                IO::store(to, acc, out.maxValue);
            }
        }
    }

    template <bool SkipZeros>
    __m128 inside(const float* w, const uint8_t* row) const {
        __m128 acc = _mm_setzero_ps();
        for (int r = 0; r < Taps; ++r, row += src.rowBytes)
            for (int c = 0; c < Taps; ++c) {
                const __m128 wv = _mm_set1_ps(w[r * Taps + c]);
                __m128 term = _mm_mul_ps(wv, IO::load(row + c * IO::kBytes));
                if (SkipZeros) term = _mm_and_ps(term, _mm_cmpneq_ps(wv, _mm_setzero_ps()));
                acc = _mm_add_ps(acc, term);
            }
        return acc;
    }

    __m128 nearEdge(const float* w, int x0, int y0) const {
        __m128 acc = _mm_setzero_ps();
        float sum = 0;
        for (int r = 0; r < Taps; ++r) {
            const int y = y0 + r;
            if (y < 0 || y >= src.height) continue;
            for (int c = 0; c < Taps; ++c) {
                const int x = x0 + c;
                const float wt = w[r * Taps + c];
                if (x < 0 || x >= src.width || wt == 0) continue;
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt), IO::load(src.at<IO::kBytes>(x, y))));
                sum += wt;
            }
        }
        return DividesBySum(sum) ? Divided(acc, sum) : acc;
    }
};

}  // namespace warpkernels
}  // namespace QuorvistaLib
