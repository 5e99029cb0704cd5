#include "Mave/Main/numerics/FastCholKernel.h"

#include <immintrin.h>

#include "Mave/Main/numerics/DotAVX.h"

namespace {

// dot_AVX's tail: the sum held in accumulator a plus the rem < 4 products left at x and y.
inline double Finish(__m256d a, const double* x, const double* y, int64_t rem) {
    __m128d p = _mm256_castpd256_pd128(a);
    const __m128d high = _mm256_extractf128_pd(a, 1);
    if (rem >= 2) {
        p = _mm_add_pd(p, _mm_mul_pd(_mm_loadu_pd(x), _mm_loadu_pd(y)));
        rem -= 2;
        x += 2;
        y += 2;
    }
    const __m128d pair = _mm_add_pd(high, p);
    double s = _mm_cvtsd_f64(pair) + _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
    if (rem == 1) s = x[0] * y[0] + s;
    return s;
}

// acc[r][l] += x_r[i … i+3]·y_l[i … i+3] lane by lane.
template <int R, int C>
inline void Step(__m256d (&acc)[R][C], const double* const (&x)[R], const double* const (&y)[C], int64_t i) {
    __m256d yv[C];
#pragma GCC unroll 4
    for (int l = 0; l < C; ++l) yv[l] = _mm256_loadu_pd(y[l] + i);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        const __m256d xv = _mm256_loadu_pd(x[r] + i);
#pragma GCC unroll 4
        for (int l = 0; l < C; ++l) acc[r][l] = _mm256_add_pd(acc[r][l], _mm256_mul_pd(xv, yv[l]));
    }
}

// The sums of four accumulators as dot_AVX ends them without a tail, (high + low halves) and then the two
// lanes, gathered into one vector: (s0, s1, s2, s3).
inline __m256d Reduce4(__m256d a0, __m256d a1, __m256d a2, __m256d a3) {
    const __m256d r01 = _mm256_add_pd(_mm256_permute2f128_pd(a0, a1, 0x31), _mm256_permute2f128_pd(a0, a1, 0x20));
    const __m256d r23 = _mm256_add_pd(_mm256_permute2f128_pd(a2, a3, 0x31), _mm256_permute2f128_pd(a2, a3, 0x20));
    const __m256d s = _mm256_hadd_pd(r01, r23);  // (s0, s2, s1, s3)
    const __m128d lo = _mm256_castpd256_pd128(s), hi = _mm256_extractf128_pd(s, 1);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(lo, hi)), _mm_unpackhi_pd(lo, hi), 1);
}

// One of dot_AVX's two accumulators over the blocks of 16: the four products at offset off and off + 8 of
// each block, in increasing order.
template <int R, int C>
inline void Pass(__m256d (&acc)[R][C], const double* const (&x)[R], const double* const (&y)[C], int64_t w16,
                 int off) {
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int l = 0; l < C; ++l) acc[r][l] = _mm256_setzero_pd();
    for (int64_t i = off; i < w16; i += 16) {
        Step(acc, x, y, i);
        Step(acc, x, y, i + 8);
    }
}

// c[r·ldc + l] −= dot_AVX(x_r, y_l, w) for an R×C tile, all R·C sums formed side by side. dot_AVX's two
// accumulators never meet before the blocks of 16 end, so they are formed one after the other.
template <int R, int C>
inline void Tile(double* c, int64_t ldc, const double* const (&x)[R], const double* const (&y)[C], int64_t w) {
    const int64_t w16 = w - w % 16;
    __m256d a[R][C], b[R][C];
    Pass(a, x, y, w16, 0);
    Pass(b, x, y, w16, 4);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int l = 0; l < C; ++l) a[r][l] = _mm256_add_pd(a[r][l], b[r][l]);
    int64_t i = w16;
    for (; i + 4 <= w; i += 4) Step(a, x, y, i);
    const int64_t rem = w - i;
    if (rem == 0) {
        if constexpr (C == 4) {
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                double* cr = c + r * ldc;
                _mm256_storeu_pd(cr, _mm256_sub_pd(_mm256_loadu_pd(cr), Reduce4(a[r][0], a[r][1], a[r][2], a[r][3])));
            }
            return;
        }
        if constexpr (R == 2 && C == 2) {
            const __m256d s = Reduce4(a[0][0], a[0][1], a[1][0], a[1][1]);
            _mm_storeu_pd(c, _mm_sub_pd(_mm_loadu_pd(c), _mm256_castpd256_pd128(s)));
            _mm_storeu_pd(c + ldc, _mm_sub_pd(_mm_loadu_pd(c + ldc), _mm256_extractf128_pd(s, 1)));
            return;
        }
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int l = 0; l < C; ++l) {
            double& out = c[r * ldc + l];
            out = out - Finish(a[r][l], x[r] + i, y[l] + i, rem);
        }
}

// Rows k0 … k0+R−1 of c against the rows 0 … cols−1 of y, in tiles of four, two and one columns.
template <int R>
void TileRow(double* c, int64_t ldc, const double* const (&x)[R], const double* y, int64_t ldy, int cols,
             int64_t w) {
    int l = 0;
    for (; l + 4 <= cols; l += 4) {
        const double* const yl[4] = {y + l * ldy, y + (l + 1) * ldy, y + (l + 2) * ldy, y + (l + 3) * ldy};
        Tile<R, 4>(c + l, ldc, x, yl, w);
    }
    if (l + 2 <= cols) {
        const double* const yl[2] = {y + l * ldy, y + (l + 1) * ldy};
        Tile<R, 2>(c + l, ldc, x, yl, w);
        l += 2;
    }
    if (l < cols) {
        const double* const yl[1] = {y + l * ldy};
        Tile<R, 1>(c + l, ldc, x, yl, w);
    }
}

}  // namespace

void DotDecBlock(double* c, int64_t ldc, const double* x, int64_t ldx, int rows, const double* y,
                 int64_t ldy, int cols, int64_t w) {
    int k = 0;
    for (; k + 2 <= rows; k += 2) {
        const double* const xk[2] = {x + k * ldx, x + (k + 1) * ldx};
        TileRow<2>(c + k * ldc, ldc, xk, y, ldy, cols, w);
    }
    if (k < rows) {
        const double* const xk[1] = {x + k * ldx};
        TileRow<1>(c + k * ldc, ldc, xk, y, ldy, cols, w);
    }
}

void DotDecLower(double* c, int64_t ldc, const double* x, int64_t ldx, int rows, int64_t w) {
    int k = 0;
    for (; k + 2 <= rows; k += 2) {
        const double* const xk[2] = {x + k * ldx, x + (k + 1) * ldx};
        double* ck = c + k * ldc;
        TileRow<2>(ck, ldc, xk, x, ldx, k, w);
        // The diagonal pair: (k, k), (k+1, k) and (k+1, k+1).
        ck[k] = ck[k] - dot_AVX(xk[0], xk[0], w);
        ck[ldc + k] = ck[ldc + k] - dot_AVX(xk[1], xk[0], w);
        ck[ldc + k + 1] = ck[ldc + k + 1] - dot_AVX(xk[1], xk[1], w);
    }
    if (k < rows) {
        const double* const xk[1] = {x + k * ldx};
        TileRow<1>(c + k * ldc, ldc, xk, x, ldx, k + 1, w);
    }
}
