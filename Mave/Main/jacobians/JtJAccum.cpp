#include <immintrin.h>

#include <cstdint>

#include "Mave/Main/solver/Crank.h"

namespace {

// dst[y] += a0·b0[y] + a1·b1[y] for 16·k ≤ y < n: the two-row product along a long block row, four
// doubles at a time, sixteen per turn; the same sums in the same order as the scalar loop.
int64_t AddTwoRowProductWide(double* dst, double a0, double a1, const double* b0, const double* b1, int64_t n) {
    const __m256d va0 = _mm256_set1_pd(a0), va1 = _mm256_set1_pd(a1);
    int64_t y = 0;
    for (; y + 16 <= n; y += 16)
        for (int q = 0; q < 16; q += 4) {
            const __m256d p = _mm256_add_pd(_mm256_mul_pd(va0, _mm256_loadu_pd(b0 + y + q)),
                                            _mm256_mul_pd(va1, _mm256_loadu_pd(b1 + y + q)));
            _mm256_storeu_pd(dst + y + q, _mm256_add_pd(_mm256_loadu_pd(dst + y + q), p));
        }
    return y;
}

// dst[y] += a0·b0[y] + a1·b1[y] for y < N, the short rows of a pose, a point and a lens unrolled: the
// same sums as the scalar loop.
template <int N>
inline void AddTwoRowProductShort(double* dst, double a0, double a1, const double* b0, const double* b1) {
    int y = 0;
    if (N >= 4) {
        const __m256d va0 = _mm256_set1_pd(a0), va1 = _mm256_set1_pd(a1);
        const __m256d p = _mm256_add_pd(_mm256_mul_pd(va0, _mm256_loadu_pd(b0)), _mm256_mul_pd(va1, _mm256_loadu_pd(b1)));
        _mm256_storeu_pd(dst, _mm256_add_pd(_mm256_loadu_pd(dst), p));
        y = 4;
    }
    if (N - y >= 2) {
        const __m128d va0 = _mm_set1_pd(a0), va1 = _mm_set1_pd(a1);
        const __m128d p = _mm_add_pd(_mm_mul_pd(va0, _mm_loadu_pd(b0 + y)), _mm_mul_pd(va1, _mm_loadu_pd(b1 + y)));
        _mm_storeu_pd(dst + y, _mm_add_pd(_mm_loadu_pd(dst + y), p));
        y += 2;
    }
    if (N - y == 1) dst[y] += a0 * b0[y] + a1 * b1[y];
}

// dst[y] += Σ over rows of a[row][x]·b[row][y], y < b.cols. Rows under 16 long, the common case, take
// the unrolled products or the scalar loop.
inline void AddRowProduct(double* dst, const Strident& a, int64_t x, const Strident& b) {
    if (a.rows == 2) {
        const double a0 = a.data[x], a1 = a.data[a.stride + x];
        const double *b0 = b.data, *b1 = b.data + b.stride;
        switch (b.cols) {
            case 1: return AddTwoRowProductShort<1>(dst, a0, a1, b0, b1);
            case 2: return AddTwoRowProductShort<2>(dst, a0, a1, b0, b1);
            case 3: return AddTwoRowProductShort<3>(dst, a0, a1, b0, b1);
            case 6: return AddTwoRowProductShort<6>(dst, a0, a1, b0, b1);
            default: break;
        }
        int64_t y = b.cols >= 16 ? AddTwoRowProductWide(dst, a0, a1, b0, b1, b.cols) : 0;
        for (; y < b.cols; ++y) dst[y] += a0 * b0[y] + a1 * b1[y];
        return;
    }
    for (int64_t y = 0; y < b.cols; ++y) {
        double sum = 0;
        for (int64_t r = 0; r < a.rows; ++r) sum += a.Row(r)[x] * b.Row(r)[y];
        dst[y] += sum;
    }
}

// Σ over rows of a[row][x]·b[row][y].
inline double ColumnDot(const Strident& a, int64_t x, const Strident& b, int64_t y) {
    if (a.rows == 2) return a.data[x] * b.data[y] + a.data[a.stride + x] * b.data[b.stride + y];
    double sum = 0;
    for (int64_t r = 0; r < a.rows; ++r) sum += a.Row(r)[x] * b.Row(r)[y];
    return sum;
}

// Where the dense rows go: the solve's matrix and right-hand side, or a group's accumulators. The point
// parts are those of the observed point's three rows; global column g is at g - P.
struct DenseTarget {
    double* pointDiagonal;  // row i of the point's diagonal block, from its first column, at i·diagonalStride
    int64_t diagonalStride;
    double* pointCross;  // point row i, global column g: pointCross[i·crossStride + g - P]
    int64_t crossStride;
    double* pointGradient;  // point row i: pointGradient[i]
    double* global;         // global rows g, g': global[(g - P)·globalStride + g' - P]
    int64_t globalStride;
    double* globalGradient;  // global row g: globalGradient[g - P]
};

DenseTarget Target(Crank& run, int pointColumn, PartialCache* cache) {
    const int64_t p = run.pointUnknowns;
    if (!cache) {
        Matrix& n = run.reducedMatrix;
        double* rhs = run.reducedRhs.data;
        double* pointRow = pointColumn >= 0 ? n.data + int64_t(pointColumn) * n.cols : nullptr;
        return {pointRow ? pointRow + pointColumn : nullptr, n.cols, pointRow ? pointRow + p : nullptr, n.cols,
                pointRow ? rhs + pointColumn : nullptr, n.data + p * n.cols + p, n.cols, rhs + p};
    }
    Matrix& diagonal = cache->work[PartialCache::kPointDiagonal];
    Matrix& cross = cache->work[PartialCache::kPointGlobal];
    Matrix& global = cache->work[PartialCache::kTrailing];
    double* gradient = cache->work[PartialCache::kGradient].data;
    const int64_t at = pointColumn - cache->pointFirst, width = diagonal.cols;
    const bool hasPoint = pointColumn >= 0;
    return {hasPoint ? diagonal.data + at : nullptr, width,    hasPoint ? cross.data + at * cross.cols : nullptr,
            cross.cols, hasPoint ? gradient + at : nullptr, global.data, global.cols, gradient + width};
}

}  // namespace

double Crank::JtJAccum(int block, Strident* frameBlocks, int* frameColumns, int frameCount, Strident& pointBlock,
                       int pointColumn, Strident* globalBlocks, int* globalColumns, int globalCount,
                       Strident& residual, PartialCache* cache) {
    const Strident& B = pointBlock;
    const Strident& r = residual;
    const bool hasPoint = pointColumn >= 0;
    const DenseTarget dense = Target(*this, pointColumn, cache);

    if (frameCount > 0) {
        Matrix& diag = blockDiag[block];
        Matrix& pointCross = blockPointCoupling[block];
        Matrix& globalCross = blockGlobalCoupling[block];
        double* rhs = blockRhs[block].data;
        const int pointOffset = pointColumn - blockFirstColumn[block];
        const bool inRange = hasPoint && pointOffset >= 0 && pointOffset + 3 <= pointCross.cols;
        for (int i = 0; i < frameCount; ++i) {
            const Strident& A = frameBlocks[i];
            const int fi = frameColumns[i];
            for (int64_t x = 0; x < A.cols; ++x) {
                AddRowProduct(diag.data + (fi + x) * diag.cols + fi, A, x, A);
                for (int k = i + 1; k < frameCount; ++k) {
                    const Strident& Ak = frameBlocks[k];
                    const int fk = frameColumns[k];
                    for (int64_t y = 0; y < Ak.cols; ++y) {
                        const double sum = ColumnDot(A, x, Ak, y);
                        diag.data[(fi + x) * diag.cols + fk + y] += sum;
                        diag.data[(fk + y) * diag.cols + fi + x] += sum;
                    }
                }
                if (inRange) AddRowProduct(pointCross.data + (fi + x) * pointCross.cols + pointOffset, A, x, B);
                for (int k = 0; k < globalCount; ++k)
                    AddRowProduct(globalCross.data + (fi + x) * globalCross.cols + globalColumns[k] - pointUnknowns,
                                  A, x, globalBlocks[k]);
                rhs[fi + x] += ColumnDot(A, x, r, 0);
            }
        }
    }

    if (hasPoint) {
        for (int i = 0; i < 3; ++i) {
            AddRowProduct(dense.pointDiagonal + i * dense.diagonalStride, B, i, B);
            double* crossRow = dense.pointCross + i * dense.crossStride;
            for (int k = 0; k < globalCount; ++k)
                AddRowProduct(crossRow + (globalColumns[k] - pointUnknowns), B, i, globalBlocks[k]);
            dense.pointGradient[i] += ColumnDot(B, i, r, 0);
        }
    }

    for (int k = 0; k < globalCount; ++k) {
        const Strident& C = globalBlocks[k];
        const int gk = globalColumns[k] - pointUnknowns;
        for (int64_t x = 0; x < C.cols; ++x) {
            double* row = dense.global + (gk + x) * dense.globalStride;
            AddRowProduct(row + gk, C, x, C);
            for (int m = k + 1; m < globalCount; ++m) {
                const Strident& Cm = globalBlocks[m];
                const int gm = globalColumns[m] - pointUnknowns;
                for (int64_t y = 0; y < Cm.cols; ++y) {
                    const double sum = ColumnDot(C, x, Cm, y);
                    row[gm + y] += sum;
                    dense.global[(gm + y) * dense.globalStride + gk + x] += sum;
                }
            }
            dense.globalGradient[gk + x] += ColumnDot(C, x, r, 0);
        }
    }
    return 0;
}
