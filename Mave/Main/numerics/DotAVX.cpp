#include "Mave/Main/numerics/DotAVX.h"

#include <immintrin.h>

double dot_AVX(const double* x, const double* y, int64_t n) {
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    for (; n >= 16; n -= 16, x += 16, y += 16) {
        a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x), _mm256_loadu_pd(y)));
        b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_loadu_pd(x + 4), _mm256_loadu_pd(y + 4)));
        a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x + 8), _mm256_loadu_pd(y + 8)));
        b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_loadu_pd(x + 12), _mm256_loadu_pd(y + 12)));
    }
    a = _mm256_add_pd(a, b);
    for (; n >= 4; n -= 4, x += 4, y += 4)
        a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x), _mm256_loadu_pd(y)));
    __m128d p = _mm256_castpd256_pd128(a);             // (a0, a1)
    const __m128d high = _mm256_extractf128_pd(a, 1);  // (a2, a3)
    if (n >= 2) {
        p = _mm_add_pd(p, _mm_mul_pd(_mm_loadu_pd(x), _mm_loadu_pd(y)));
        n -= 2;
        x += 2;
        y += 2;
    }
    const __m128d pair = _mm_add_pd(high, p);  // (a2 + p0, a3 + p1)
    double s = _mm_cvtsd_f64(pair) + _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
    if (n == 1) s = x[0] * y[0] + s;
    return s;
}
