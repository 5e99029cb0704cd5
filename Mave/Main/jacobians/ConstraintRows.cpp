#include <cstdint>

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// One group's share of a row of R residual components: J is R×3, row-major (a scalar row's 3×1 block
// read as its one row).
struct GroupRow {
    int group;
    const double* J;
};

// N[r + j][c + k] += (Xᵀ·Y)[j][k].
template <int R>
void AddTransposeProduct(double* N, int64_t stride, int r, int c, const double* X, const double* Y) {
    for (int j = 0; j < 3; ++j) {
        double* row = N + (r + j) * stride + c;
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (int i = 0; i < R; ++i) sum += X[i * 3 + j] * Y[i * 3 + k];
            row[k] += sum;
        }
    }
}

// Sets the block-map entries of every block pair the two groups' columns touch.
void MarkCoupled(Crank& run, int p, int q) {
    const int s = run.reduceBlockSize;
    if (s <= 0) return;
    const int hi = p > q ? p : q, lo = p > q ? q : p, K = run.reduceBlockCount;
    for (int rb = hi / s; rb <= (hi + 2) / s && rb < K; ++rb)
        for (int cb = lo / s; cb <= (lo + 2) / s && cb < K; ++cb) run.reduceBlockMap[rb * K + cb] = 2;
}

// Adds the row of entries row(0) .. row(n-1) with the weighted value v (R components). Each diagonal
// block gets JᵀJ, each pair its cross product once, in the rows of the larger group. A pair naming one
// group twice adds both cross products to that diagonal block, so that it stays symmetric. markAll
// marks every pair, otherwise only pairs of two point groups.
template <int R, class Rows>
void AddRows(Crank& run, int n, const Rows& row, const double* v, bool markAll) {
    double* N = run.reducedMatrix.data;
    const int64_t stride = run.reducedMatrix.cols;
    double* g = run.reducedRhs.data;
    for (int i = 0; i < n; ++i) {
        const GroupRow a = row(i);
        AddTransposeProduct<R>(N, stride, a.group, a.group, a.J, a.J);
        for (int k = 0; k < 3; ++k) {
            double sum = 0;
            for (int c = 0; c < R; ++c) sum += a.J[c * 3 + k] * v[c];
            g[a.group + k] += sum;
        }
        for (int m = i + 1; m < n; ++m) {
            const GroupRow b = row(m);
            if (a.group < b.group) {
                AddTransposeProduct<R>(N, stride, b.group, a.group, b.J, a.J);
            } else {
                AddTransposeProduct<R>(N, stride, a.group, b.group, a.J, b.J);
                if (a.group == b.group) AddTransposeProduct<R>(N, stride, a.group, a.group, b.J, a.J);
            }
            if (markAll || (a.group < run.pointUnknowns && b.group < run.pointUnknowns))
                MarkCoupled(run, a.group, b.group);
        }
    }
}

template <int R, class Block>
void AddList(Crank& run, Tab<int>& groups, Tab<Block*>& blocks, const double* v) {
    const int n = groups.count < blocks.count ? groups.count : blocks.count;
    AddRows<R>(run, n, [&](int i) { return GroupRow{groups[i], blocks[i]->data}; }, v, false);
}

}  // namespace

void Crank::InsertConstraint(int a, Matrix& A, int b, Matrix& B, double v) {
    const GroupRow rows[2] = {{a, A.data}, {b, b >= 0 ? B.data : nullptr}};
    AddRows<1>(*this, b >= 0 ? 2 : 1, [&](int i) { return rows[i]; }, &v, true);
}

void Crank::InsertConstraintList(Tab<int>& groups, Tab<Matrix3x1*>& blocks, double v) {
    AddList<1>(*this, groups, blocks, &v);
}

void Crank::InsertConstraintList(Tab<int>& groups, Tab<Matrix3x3*>& blocks, Matrix3x1& v) {
    AddList<3>(*this, groups, blocks, v.data);
}
