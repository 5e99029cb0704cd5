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
        const __m256d p =
            _mm256_add_pd(_mm256_mul_pd(va0, _mm256_loadu_pd(b0)), _mm256_mul_pd(va1, _mm256_loadu_pd(b1)));
        _mm256_storeu_pd(dst, _mm256_add_pd(_mm256_loadu_pd(dst), p));
        y = 4;
    }
    if (N - y >= 2) {
        const __m128d va0 = _mm_set1_pd(a0), va1 = _mm_set1_pd(a1);
        const __m128d p =
            _mm_add_pd(_mm_mul_pd(va0, _mm_loadu_pd(b0 + y)), _mm_mul_pd(va1, _mm_loadu_pd(b1 + y)));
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

// Two-row blocks of the common observation: one frame block of F columns, the point's 3 and one global
// block of G columns (G 0 without one), with the residual.
struct CommonRows {
    const double *frame0, *frame1, *point0, *point1, *global0, *global1;
    double r0, r1;
};

// Where the common observation's frame block terms go: its diagonal block from the frame columns' row
// and column, the point and global coupling rows from their columns (point null when out of range).
struct FrameTarget {
    double* diag;
    int64_t diagStride;
    double* point;
    int64_t pointStride;
    double* global;
    int64_t globalStride;
    double* rhs;
};

// JtJAccum's sums for the common observation, unrolled: each element takes the same sum as there.
template <int F, int G>
bool AccumulateCommon(const CommonRows& a, const FrameTarget& frame, const DenseTarget& dense,
                      bool hasPoint) {
    for (int x = 0; x < F; ++x) {
        const double u0 = a.frame0[x], u1 = a.frame1[x];
        AddTwoRowProductShort<F>(frame.diag + x * frame.diagStride, u0, u1, a.frame0, a.frame1);
        if (frame.point)
            AddTwoRowProductShort<3>(frame.point + x * frame.pointStride, u0, u1, a.point0, a.point1);
        AddTwoRowProductShort<G>(frame.global + x * frame.globalStride, u0, u1, a.global0, a.global1);
        frame.rhs[x] += u0 * a.r0 + u1 * a.r1;
    }
    if (hasPoint)
        for (int i = 0; i < 3; ++i) {
            const double u0 = a.point0[i], u1 = a.point1[i];
            AddTwoRowProductShort<3>(dense.pointDiagonal + i * dense.diagonalStride, u0, u1, a.point0,
                                     a.point1);
            AddTwoRowProductShort<G>(dense.pointCross + i * dense.crossStride, u0, u1, a.global0, a.global1);
            dense.pointGradient[i] += u0 * a.r0 + u1 * a.r1;
        }
    for (int x = 0; x < G; ++x) {
        const double u0 = a.global0[x], u1 = a.global1[x];
        AddTwoRowProductShort<G>(dense.global + x * dense.globalStride, u0, u1, a.global0, a.global1);
        dense.globalGradient[x] += u0 * a.r0 + u1 * a.r1;
    }
    return true;
}

template <int F>
bool AccumulateCommonOf(int g, const CommonRows& a, const FrameTarget& frame, const DenseTarget& dense,
                        bool hasPoint) {
    switch (g) {
        case 0:
            return AccumulateCommon<F, 0>(a, frame, dense, hasPoint);
        case 1:
            return AccumulateCommon<F, 1>(a, frame, dense, hasPoint);
        case 2:
            return AccumulateCommon<F, 2>(a, frame, dense, hasPoint);
        case 3:
            return AccumulateCommon<F, 3>(a, frame, dense, hasPoint);
        default:
            return false;
    }
}

}  // namespace

double Crank::JtJAccum(int block, Strident* frameBlocks, int* frameColumns, int frameCount, Strident& pointBlock,
                       int pointColumn, Strident* globalBlocks, int* globalColumns, int globalCount,
                       Strident& residual, PartialCache* cache) {
    const Strident& B = pointBlock;
    const Strident& r = residual;
    const bool hasPoint = pointColumn >= 0;
    const DenseTarget dense = Target(*this, pointColumn, cache);

    // One frame block of a pose, a point and at most one short global block, all two rows: unrolled.
    const Strident* C = globalCount == 1 ? globalBlocks : nullptr;
    if (frameCount == 1 && globalCount <= 1 && frameBlocks[0].rows == 2 && B.rows == 2 && B.cols == 3 &&
        r.rows == 2 && (!C || C->rows == 2) && (frameBlocks[0].cols == 6 || frameBlocks[0].cols == 3)) {
        const Strident& A = frameBlocks[0];
        const int fi = frameColumns[0], gk = C ? globalColumns[0] - pointUnknowns : 0;
        const int g = C ? static_cast<int>(C->cols) : 0;
        Matrix& diag = blockDiag[block];
        Matrix& pointCross = blockPointCoupling[block];
        Matrix& globalCross = blockGlobalCoupling[block];
        const int pointOffset = pointColumn - blockFirstColumn[block];
        const bool inRange = hasPoint && pointOffset >= 0 && pointOffset + 3 <= pointCross.cols;
        const CommonRows rows{A.data,
                              A.data + A.stride,
                              B.data,
                              B.data + B.stride,
                              C ? C->data : nullptr,
                              C ? C->data + C->stride : nullptr,
                              r.data[0],
                              r.data[r.stride]};
        const FrameTarget frame{diag.data + fi * diag.cols + fi,
                                diag.cols,
                                inRange ? pointCross.data + fi * pointCross.cols + pointOffset : nullptr,
                                pointCross.cols,
                                globalCross.data + fi * globalCross.cols + gk,
                                globalCross.cols,
                                blockRhs[block].data + fi};
        DenseTarget shifted = dense;
        if (hasPoint) shifted.pointCross += gk;
        shifted.global += static_cast<int64_t>(gk) * dense.globalStride + gk;
        shifted.globalGradient += gk;
        const bool done = A.cols == 6 ? AccumulateCommonOf<6>(g, rows, frame, shifted, hasPoint)
                                      : AccumulateCommonOf<3>(g, rows, frame, shifted, hasPoint);
        if (done) return 0;
    }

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
