#include "Mave/Main/numerics/RowKernels.h"

#include <immintrin.h>

void vecrot(double* x, double* y, double c, double s, int n) {
    const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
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
        _mm256_storeu_pd(y + i, _mm256_sub_pd(_mm256_loadu_pd(y + i), _mm256_mul_pd(vs, _mm256_loadu_pd(x + i))));
    for (; i < n; ++i) y[i] = y[i] - s * x[i];
}

void AddScaled(double* y, double s, const double* x, int64_t n) {
    const __m256d vs = _mm256_set1_pd(s);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, _mm256_add_pd(_mm256_mul_pd(vs, _mm256_loadu_pd(x + i)), _mm256_loadu_pd(y + i)));
    for (; i < n; ++i) y[i] = s * x[i] + y[i];
}
