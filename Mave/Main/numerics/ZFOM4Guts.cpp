/*
 * Accumulates the weighted colour difference and the weight of one row span of two images, eight
 * columns at a time in AVX registers. The two entry points differ only in the number of colour
 * planes they give FOMGuts, which loads the planes and leaves the arithmetic to ZFOMBlock.
 */
#include "Mave/Main/numerics/ZFOM4Guts.h"

#include "Mave/Main/numerics/ZFOMBlock.h"

namespace {

template <int colourPlanes>
void FOMGuts(long long r, float const* A, float const* B, long long offB, long long planeStride,
             long long rowStride, long long x0, long long x1, __m256d& diff, __m256d& weight) {
    const float* a = A + r * rowStride + x0;
    const float* b = (offB >= 0 ? B + offB : B + r * rowStride) + x0;
    __m256 weights = _mm256_setzero_ps();
    __m256d d4 = diff;
    // A span of 10 columns runs two blocks and reads 16, so 6 more floats past x1 must be readable
    // in each plane.
    for (long long x = 0; x0 + x < x1; x += 8) {
        __m256 va[colourPlanes + 1], vb[colourPlanes + 1];
        for (int plane = 0; plane <= colourPlanes; ++plane) {
            va[plane] = _mm256_loadu_ps(a + plane * planeStride + x);
            vb[plane] = _mm256_loadu_ps(b + plane * planeStride + x);
        }
        ZFOMBlock<colourPlanes>(va, vb, d4, weights);
    }
    diff = d4;
    ZFOMAddWeights(weights, weight);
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
