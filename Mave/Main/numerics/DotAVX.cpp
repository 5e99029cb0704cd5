/*
 * Computes inner products in a fixed order of additions, over whole vectors or with chosen blocks
 * of 16 left out. Both functions send full blocks through AddBlocks into two accumulators and
 * leave the tail to Finish, so their results agree bit for bit when the skipped products are zero.
 */
#include "Mave/Main/numerics/DotAVX.h"

#include <immintrin.h>

#include <algorithm>

namespace {

// The blocks of 16 of [begin, end) into the accumulators a and b.
inline void AddBlocks(const double* x, const double* y, int64_t begin, int64_t end, __m256d& a, __m256d& b) {
    // The range must be a multiple of 16 long, since a partial last block would be read and added
    // in full.
    for (int64_t i = begin; i < end; i += 16) {
        a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i)));
        b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_loadu_pd(x + i + 4), _mm256_loadu_pd(y + i + 4)));
        a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_loadu_pd(x + i + 8), _mm256_loadu_pd(y + i + 8)));
        b = _mm256_add_pd(b, _mm256_mul_pd(_mm256_loadu_pd(x + i + 12), _mm256_loadu_pd(y + i + 12)));
    }
}

// The sum after the blocks of 16: the n elements left at x and y into a + b.
inline double Finish(const double* x, const double* y, int64_t n, __m256d a, __m256d b) {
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

}  // namespace

double dot_AVX(const double* x, const double* y, int64_t n) {
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    // n = 23 goes as one block of 16 here, then as 4, 2 and 1 in Finish.
    const int64_t blocks = n / 16 * 16;
    AddBlocks(x, y, 0, blocks, a, b);
    return Finish(x + blocks, y + blocks, n - blocks, a, b);
}

double dot_AVX_Spans(const double* x, const double* y, int64_t n, const int64_t* spans, int count) {
    __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
    const int64_t blocks = n / 16 * 16;
    // Spans ascend, so the first one that starts at or beyond blocks ends the loop. For n = 40,
    // blocks is 32: a span [16, 48) is cut to [16, 32), and Finish reads elements 32 to 39.
    for (int k = 0; k < count && spans[2 * k] < blocks; ++k)
        AddBlocks(x, y, spans[2 * k], std::min(spans[2 * k + 1], blocks), a, b);
    return Finish(x + blocks, y + blocks, n - blocks, a, b);
}
