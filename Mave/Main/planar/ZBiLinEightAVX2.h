#pragma once
// ZBiLinEight with AVX2: the same neighbours and arithmetic, so the same bits. A block whose neighbours
// lie unclamped on one or two adjacent row pairs within nine columns is read with a few wide loads and
// permutes; any other block as ZBiLinEight reads it (measured on a Zen 3: AVX2 gathers of the four
// neighbours made the planar tracker about 20 % slower than these narrow loads). Callers run it only when
// cpu_features has kCpuAvx2, from functions compiled for AVX2 with everything inlined (flatten).

#include <immintrin.h>

#include "Mave/Main/planar/ZBiLinEight.h"

namespace zbilin {

// A block whose neighbours all lie inside the image, unclamped, on rows top and top + 1 or on rows top + 1
// and top + 2 (lanes in lower), in a run of columns that loads of eight floats from column and column + 1
// cover: lane k's left neighbours are in column column + lanes[k].
struct RowPairs {
    int column, top;
    bool twoPairs;  // some lanes lie one row lower
    __m256 lower;
    __m256i lanes;
};

__attribute__((target("avx2"))) inline __m256 LaneMin(__m256 v) {
    v = _mm256_min_ps(v, _mm256_permute2f128_ps(v, v, 1));
    v = _mm256_min_ps(v, _mm256_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_ps(v, _mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
}

__attribute__((target("avx2"))) inline bool OnRowPairs(ZBiLinSource const& s, Place const& at,
                                                       RowPairs* pairs) {
    if (!s.floatSamples) return false;
    const __m256 one = _mm256_set1_ps(1.0f);
    // hi = lo + 1 holds exactly where neither neighbour was clamped.
    const __m256 unclamped = _mm256_and_ps(_mm256_cmp_ps(at.hiX, _mm256_add_ps(at.loX, one), _CMP_EQ_OQ),
                                           _mm256_cmp_ps(at.hiY, _mm256_add_ps(at.loY, one), _CMP_EQ_OQ));
    const __m256 left = LaneMin(at.loX), top = LaneMin(at.loY);
    const __m256 lanes = _mm256_sub_ps(at.loX, left), down = _mm256_sub_ps(at.loY, top);
    const __m256 fits = _mm256_and_ps(_mm256_and_ps(unclamped, _mm256_cmp_ps(down, one, _CMP_LE_OQ)),
                                      _mm256_cmp_ps(lanes, _mm256_set1_ps(7.0f), _CMP_LE_OQ));
    // The second load's last float, column + 8, must lie in the image too.
    const float column = _mm256_cvtss_f32(left);
    if (_mm256_movemask_ps(fits) != 0xff || !(column + 8.0f <= _mm256_cvtss_f32(s.maxX))) return false;
    pairs->column = static_cast<int>(column);
    pairs->top = static_cast<int>(_mm256_cvtss_f32(top));
    pairs->lower = _mm256_cmp_ps(down, one, _CMP_EQ_OQ);
    pairs->twoPairs = _mm256_movemask_ps(pairs->lower) != 0;
    pairs->lanes = _mm256_cvttps_epi32(lanes);
    return true;
}

// Offsets8 of a source of floats in one pass of eight lanes: the same values, wrapping at 32 bits.
__attribute__((target("avx2"))) inline void FloatOffsets8_AVX2(__m256 x, __m256 y, ZBiLinSource const& s,
                                                               int* out) {
    const __m256i rows = _mm256_mullo_epi32(_mm256_broadcastd_epi32(s.rowBytes), _mm256_cvttps_epi32(y));
    const __m256i columns = _mm256_slli_epi32(_mm256_cvttps_epi32(x), 2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi32(rows, columns));
}

// The floats at from[lanes[k]].
__attribute__((target("avx2"))) inline __m256 Pick(const float* from, __m256i lanes) {
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(from), lanes);
}

}  // namespace zbilin

// rowPairs: the row-pair loads are tried first.
template <int planes, bool weighted, bool clamped, bool rowPairs>
__attribute__((target("avx2"))) inline void ZBiLinEight_AVX2(ZBiLinSource const& s, __m256 x, __m256 y,
                                                             __m256* out) {
    using namespace zbilin;
    const Place at = Locate<clamped>(s, x, y);
    RowPairs pairs;
    if (rowPairs && OnRowPairs(s, at, &pairs)) {
        // Offsets as the plain path forms them, wrapping at 32 bits.
        const uint32_t rowBytes = static_cast<uint32_t>(_mm_cvtsi128_si32(s.rowBytes));
        const uint32_t first =
            rowBytes * static_cast<uint32_t>(pairs.top) + 4u * static_cast<uint32_t>(pairs.column);
        const int rows[3] = {static_cast<int>(first), static_cast<int>(first + rowBytes),
                             static_cast<int>(first + 2 * rowBytes)};
        for (int p = 0; p < planes; ++p) {
            const char* plane = s.base + p * s.planeBytes;
            auto row = [plane, &rows](int r) { return reinterpret_cast<const float*>(plane + rows[r]); };
            __m256 a = Pick(row(0), pairs.lanes), b = Pick(row(0) + 1, pairs.lanes);
            __m256 c = Pick(row(1), pairs.lanes), d = Pick(row(1) + 1, pairs.lanes);
            if (pairs.twoPairs) {
                a = _mm256_blendv_ps(a, c, pairs.lower), b = _mm256_blendv_ps(b, d, pairs.lower);
                c = _mm256_blendv_ps(c, Pick(row(2), pairs.lanes), pairs.lower);
                d = _mm256_blendv_ps(d, Pick(row(2) + 1, pairs.lanes), pairs.lower);
            }
            Output<planes, weighted>(at, p, a, b, c, d, out);
        }
        if (!weighted) out[0] = at.valid;
        return;
    }
    if (!clamped) {
        alignas(32) int offsets[8];
        FloatOffsets8_AVX2(at.loX, at.loY, s, offsets);
        FromAdjacent<planes, weighted>(s, at, offsets, out);
        return;
    }
    FromOffsets<planes, weighted>(s, at, out);
}

// The two ways of sampling eight points, for loops written once for both: a loop that takes ZBiLinAvx2 runs
// inside a function compiled for AVX2 with flatten.
struct ZBiLinPlain {
    template <int planes, bool weighted, bool clamped, bool rowPairs = true>
    static void Sample(ZBiLinSource const& s, __m256 x, __m256 y, __m256* out) {
        ZBiLinEight<planes, weighted, clamped>(s, x, y, out);
    }
};
struct ZBiLinAvx2 {
    template <int planes, bool weighted, bool clamped, bool rowPairs = true>
    __attribute__((target("avx2"))) static void Sample(ZBiLinSource const& s, __m256 x, __m256 y,
                                                       __m256* out) {
        ZBiLinEight_AVX2<planes, weighted, clamped, rowPairs>(s, x, y, out);
    }
};
