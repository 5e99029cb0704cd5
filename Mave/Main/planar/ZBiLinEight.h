#pragma once
// Bilinear sampling of eight frame positions in registers: the arithmetic of the planar samplers, shared
// by them and by the fused warp comparison so that both give the same bits. Positions, clamping and
// weights follow ZBiLinSampler.h.

#include <immintrin.h>

#include <cstdint>

#include "Mave/Main/planar/ZBiLinSampler.h"

// What sampling needs of a source, broadcast once per block of points.
struct ZBiLinSource {
    explicit ZBiLinSource(ResampleData const* rd);

    __m256 minX, minY, maxX, maxY;
    __m128i rowBytes, sampleBytes;
    const char* base;
    int64_t planeBytes;
    int64_t rowStep;    // rowBytes, to step a pointer one row down
    bool floatSamples;  // a right neighbour is the next float
};

// Samples the source's planes at the eight positions (x, y). out receives the sampler's output planes:
// out[0] the weight, then the value planes (planes + 1 outputs unweighted, planes weighted). With
// clamped false the caller knows that the source's samples are floats and that both neighbours of every
// position lie in the image on each axis (trunc(x) from minX to maxX - 1, likewise y): nothing is clamped,
// with the same bits.
template <int planes, bool weighted, bool clamped = true>
void ZBiLinEight(ZBiLinSource const& source, __m256 x, __m256 y, __m256* out);

inline ZBiLinSource::ZBiLinSource(ResampleData const* rd)
    : minX(_mm256_set1_ps(rd->minX)),
      minY(_mm256_set1_ps(rd->minY)),
      maxX(_mm256_set1_ps(rd->maxX)),
      maxY(_mm256_set1_ps(rd->maxY)),
      rowBytes(_mm_set1_epi32(rd->rowBytes)),
      sampleBytes(_mm_set1_epi32(rd->sampleBytes)),
      base(reinterpret_cast<const char*>(rd->base)),
      planeBytes(int64_t{rd->planeStride} * int64_t{sizeof(float)}),
      rowStep(rd->rowBytes),
      floatSamples(rd->sampleBytes == 4) {}

namespace zbilin {

// rowBytes * trunc(y) + sampleBytes * trunc(x) for four points, wrapping at 32 bits.
inline __m128i Offsets4(__m128 x, __m128 y, __m128i rowBytes, __m128i sampleBytes) {
    return _mm_add_epi32(_mm_mullo_epi32(rowBytes, _mm_cvttps_epi32(y)),
                         _mm_mullo_epi32(sampleBytes, _mm_cvttps_epi32(x)));
}

// The same for eight points, stored.
inline void Offsets8(__m256 x, __m256 y, __m128i rowBytes, __m128i sampleBytes, int* out) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    Offsets4(_mm256_castps256_ps128(x), _mm256_castps256_ps128(y), rowBytes, sampleBytes));
    _mm_store_si128(
        reinterpret_cast<__m128i*>(out + 4),
        Offsets4(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(y, 1), rowBytes, sampleBytes));
}

// Bilinear interpolation of four neighbour runs, in the sampler's order.
inline __m256 Lerp2(__m256 a, __m256 b, __m256 c, __m256 d, __m256 fx, __m256 fy) {
    const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fx));
    const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), fx));
    return _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fy));
}

// The floats of plane at the eight byte offsets.
inline __m256 Gather8(const char* plane, const int* offsets) {
    auto at = [plane, offsets](int k) { return *reinterpret_cast<const float*>(plane + offsets[k]); };
    return _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// The floats of plane at the eight byte offsets (first) and at the floats after them (second).
inline void Pairs8(const char* plane, const int* offsets, __m256& first, __m256& second) {
    auto pairs = [plane, offsets](int k) {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(plane + offsets[k]));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(plane + offsets[k + 1]));
    };
    const __m256 even = _mm256_set_m128(pairs(4), pairs(0));  // points 0, 1 | 4, 5
    const __m256 odd = _mm256_set_m128(pairs(6), pairs(2));   // points 2, 3 | 6, 7
    first = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1));
}

// Where eight positions fall: their fractions, the clamped coordinates of their neighbours and their
// weight (1 inside the image, else 0).
struct Place {
    __m256 fx, fy;
    __m256 loX, hiX, loY, hiY;
    __m256 valid;
};

template <bool clamped>
inline Place Locate(ZBiLinSource const& s, __m256 x, __m256 y) {
    const __m256 one = _mm256_set1_ps(1.0f);
    constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const __m256 ix = _mm256_round_ps(x, kTrunc), iy = _mm256_round_ps(y, kTrunc);
    Place at;
    at.fx = _mm256_sub_ps(x, ix), at.fy = _mm256_sub_ps(y, iy);
    if (!clamped) {
        at.loX = ix, at.hiX = _mm256_add_ps(ix, one), at.loY = iy, at.hiY = _mm256_add_ps(iy, one);
        at.valid = one;
        return at;
    }
    // max(v, lo) gives lo for NaN: no coordinate escapes the image.
    at.loX = _mm256_min_ps(_mm256_max_ps(ix, s.minX), s.maxX);
    at.hiX = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(ix, one), s.minX), s.maxX);
    at.loY = _mm256_min_ps(_mm256_max_ps(iy, s.minY), s.maxY);
    at.hiY = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(iy, one), s.minY), s.maxY);
    const __m256 inX =
        _mm256_and_ps(_mm256_cmp_ps(ix, s.minX, _CMP_GE_OQ), _mm256_cmp_ps(ix, s.maxX, _CMP_LE_OQ));
    const __m256 inY =
        _mm256_and_ps(_mm256_cmp_ps(iy, s.minY, _CMP_GE_OQ), _mm256_cmp_ps(iy, s.maxY, _CMP_LE_OQ));
    at.valid = _mm256_mul_ps(_mm256_and_ps(inX, one), _mm256_and_ps(inY, one));
    return at;
}

// Plane p's interpolation of the four neighbours into the outputs; an unweighted source's weight output
// is written apart, with at.valid.
template <int planes, bool weighted>
inline void Output(Place const& at, int p, __m256 a, __m256 b, __m256 c, __m256 d, __m256* out) {
    const __m256 v = Lerp2(a, b, c, d, at.fx, at.fy);
    // (weight * vx) * vy: valid holds vx * vy, both 0 or 1, so one product is the same.
    out[weighted ? p : p + 1] = weighted && p == 0 ? _mm256_mul_ps(v, at.valid) : v;
}

// Whether hi = lo + 1 in every lane: no neighbour on that axis was clamped.
inline bool Adjacent(__m256 lo, __m256 hi) {
    return _mm256_movemask_ps(_mm256_cmp_ps(hi, _mm256_add_ps(lo, _mm256_set1_ps(1.0f)), _CMP_EQ_OQ)) == 0xff;
}

// The planes at the neighbours of at where every right neighbour is the next float and every lower one
// the same column a row down: offsets holds the top-left neighbours' byte offsets, and a pair of
// neighbours is read at once from each row. The lower row's reads lie rowStep bytes on, which is where
// their own 32-bit offsets point, as every read lies in the image.
template <int planes, bool weighted>
inline void FromAdjacent(ZBiLinSource const& s, Place const& at, const int* offsets, __m256* out) {
    for (int p = 0; p < planes; ++p) {
        const char* top = s.base + p * s.planeBytes;
        __m256 a, b, c, d;
        Pairs8(top, offsets, a, b);
        Pairs8(top + s.rowStep, offsets, c, d);
        Output<planes, weighted>(at, p, a, b, c, d, out);
    }
    if (!weighted) out[0] = at.valid;
}

// The planes at the neighbours of at, read through their byte offsets.
template <int planes, bool weighted>
inline void FromOffsets(ZBiLinSource const& s, Place const& at, __m256* out) {
    // Where every right neighbour is the next float, each pair of neighbours is read at once and only the
    // left neighbours' byte offsets are needed.
    const bool adjacent = s.floatSamples && Adjacent(at.loX, at.hiX);

    // Byte offsets of the neighbours A (lo, lo), B (hi, lo), C (lo, hi), D (hi, hi).
    alignas(16) int offA[8], offB[8], offC[8], offD[8];
    Offsets8(at.loX, at.loY, s.rowBytes, s.sampleBytes, offA);
    if (adjacent && Adjacent(at.loY, at.hiY)) {
        FromAdjacent<planes, weighted>(s, at, offA, out);
        return;
    }
    Offsets8(at.loX, at.hiY, s.rowBytes, s.sampleBytes, offC);
    if (!adjacent) {
        Offsets8(at.hiX, at.loY, s.rowBytes, s.sampleBytes, offB);
        Offsets8(at.hiX, at.hiY, s.rowBytes, s.sampleBytes, offD);
    }
    for (int p = 0; p < planes; ++p) {
        const char* plane = s.base + p * s.planeBytes;
        __m256 a, b, c, d;
        if (adjacent) {
            Pairs8(plane, offA, a, b);
            Pairs8(plane, offC, c, d);
        } else {
            a = Gather8(plane, offA), b = Gather8(plane, offB), c = Gather8(plane, offC),
            d = Gather8(plane, offD);
        }
        Output<planes, weighted>(at, p, a, b, c, d, out);
    }
    if (!weighted) out[0] = at.valid;
}

}  // namespace zbilin

template <int planes, bool weighted, bool clamped>
inline void ZBiLinEight(ZBiLinSource const& s, __m256 x, __m256 y, __m256* out) {
    using namespace zbilin;
    const Place at = Locate<clamped>(s, x, y);
    if (!clamped) {
        alignas(16) int offsets[8];
        Offsets8(at.loX, at.loY, s.rowBytes, s.sampleBytes, offsets);
        FromAdjacent<planes, weighted>(s, at, offsets, out);
        return;
    }
    FromOffsets<planes, weighted>(s, at, out);
}
