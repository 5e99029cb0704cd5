#include "Mave/Main/numerics/ZFOM4Guts.h"

namespace {

template <int colourPlanes>
void FOMGuts(long long r, float const* A, float const* B, long long offB, long long planeStride,
             long long rowStride, long long x0, long long x1, __m256d& diff, __m256d& weight) {
    const float* a = A + r * rowStride + x0;
    const float* b = (offB >= 0 ? B + offB : B + r * rowStride) + x0;
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 weights = _mm256_setzero_ps();
    __m256d d4 = diff;
    for (long long x = 0; x0 + x < x1; x += 8) {
        const __m256 w = _mm256_mul_ps(_mm256_loadu_ps(a + x), _mm256_loadu_ps(b + x));
        __m256 d = _mm256_setzero_ps();
        for (int plane = 1; plane <= colourPlanes; ++plane) {
            const __m256 delta = _mm256_sub_ps(_mm256_loadu_ps(a + plane * planeStride + x),
                                               _mm256_loadu_ps(b + plane * planeStride + x));
            const __m256 term = _mm256_andnot_ps(signBit, _mm256_mul_ps(w, delta));
            d = plane == 1 ? term : _mm256_add_ps(d, term);
        }
        d4 = _mm256_add_pd(d4, _mm256_cvtps_pd(_mm256_castps256_ps128(d)));
        d4 = _mm256_add_pd(d4, _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)));
        weights = _mm256_add_ps(weights, w);
    }
    diff = d4;
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(weights));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(weights, 1));
    weight = _mm256_add_pd(weight, _mm256_add_pd(low, high));
}

}  // namespace

void ZFOM4Guts(long long r, float const* A, float const* B, long long offB, long long planeStride,
               long long rowStride, long long x0, long long x1, __m256d& diff, __m256d& weight) {
    FOMGuts<3>(r, A, B, offB, planeStride, rowStride, x0, x1, diff, weight);
}

void ZFOM2Guts(long long r, float const* A, float const* B, long long offB, long long planeStride,
               long long rowStride, long long x0, long long x1, __m256d& diff, __m256d& weight) {
    FOMGuts<1>(r, A, B, offB, planeStride, rowStride, x0, x1, diff, weight);
}
