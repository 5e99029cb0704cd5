#pragma once
// One block of eight columns of the planar match measure (ZFOM4Guts.h), from values already in registers,
// so that a comparison fed straight from a sampler adds the same bits as the guts do from memory.

#include <immintrin.h>

// With w = a[0]·b[0], adds |w·(a[1] − b[1])| + … over the colour planes, per column in single
// precision, to diff (columns 0 to 3 converted to double into lanes 0 to 3, then columns 4 to 7), and w
// to weights.
template <int colourPlanes>
inline void ZFOMBlock(__m256 const* a, __m256 const* b, __m256d& diff, __m256& weights) {
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 w = _mm256_mul_ps(a[0], b[0]);
    __m256 d = _mm256_setzero_ps();
    for (int plane = 1; plane <= colourPlanes; ++plane) {
        const __m256 term = _mm256_andnot_ps(signBit, _mm256_mul_ps(w, _mm256_sub_ps(a[plane], b[plane])));
        d = plane == 1 ? term : _mm256_add_ps(d, term);
    }
    diff = _mm256_add_pd(diff, _mm256_cvtps_pd(_mm256_castps256_ps128(d)));
    diff = _mm256_add_pd(diff, _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)));
    weights = _mm256_add_ps(weights, w);
}

// Adds a span's single-precision weight sums to the weight lanes: lanes l and l + 4, converted to double
// and added together, go to lane l.
inline void ZFOMAddWeights(__m256 weights, __m256d& weight) {
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(weights));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(weights, 1));
    weight = _mm256_add_pd(weight, _mm256_add_pd(low, high));
}
