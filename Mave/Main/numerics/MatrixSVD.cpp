// The SVD-based solvers of Matrix.
#include <cstdlib>
#include <cstring>

#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/SVDflip.h"

namespace {

// The call's work storage, one malloc block: U (m×n), V (vn doubles), w and w⁻ (n each). A failed
// allocation leaves u null, which the callers report as a failed decomposition.
struct Work {
    double* u = nullptr;
    double* v = nullptr;
    double* w = nullptr;
    double* winv = nullptr;

    Work(int64_t m, int64_t n, int64_t vn) {
        const int64_t total = m * n + vn + 2 * n;
        if (m < 0 || n < 0 || total < 0) return;
        // At least one element is requested, because malloc(0) may return null and an empty matrix
        // would then count as a failed decomposition.
        u = static_cast<double*>(malloc(static_cast<size_t>(total > 0 ? total : 1) * sizeof(double)));
        if (!u) return;
        v = u + m * n;
        w = v + vn;
        winv = w + n;
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    // u is the start of the block that v, w and winv point into, so this one free releases all
    // four; free accepts the null left by a failed allocation.
    ~Work() { free(u); }
};

// Replaces winv[j] (a copy of w[j]) by 1/w[j] when above the threshold and by 0 otherwise; returns the
// number dropped.
int Threshold(const double* w, double* winv, int64_t n, double tol) {
    double t = tol;
    // A negative tol is relative to the largest singular value: tol = −0.001 with wmax = 50 gives
    // t = 0.05. A tol of 0 or more is used as it stands.
    if (tol < 0) {
        double wmax = 0;
        for (int64_t j = 0; j < n; ++j)
            if (w[j] > wmax) wmax = w[j];
        t = tol * -wmax;
    }
    int dropped = 0;
    for (int64_t j = 0; j < n; ++j) {
        winv[j] = w[j];
        // The comparison is strict, so a value of 0 is dropped even at tol 0 and is never divided
        // by; a NaN fails it too and is dropped.
        if (winv[j] > t) {
            winv[j] = 1 / winv[j];
        } else {
            winv[j] = 0;
            ++dropped;
        }
    }
    return dropped;
}

void SaveValues(Matrix* sv, const double* w, int64_t n) {
    if (!sv) return;
    sv->SetSize(n, 1);
    if (n > 0) memcpy(sv->data, w, static_cast<size_t>(n) * sizeof(double));
}

void Zero(Matrix& x) {
    for (int64_t i = 0; i < x.size; ++i) x.data[i] = 0;
}

// Decomposes a copy of src's first m·n elements into work (row-major); true on success.
bool Decompose(const double* src, int64_t m, int64_t n, Work& work, double* e) {
    if (!work.u) return false;
    if (m * n > 0) memcpy(work.u, src, static_cast<size_t>(m * n) * sizeof(double));
    return SVDdecompose(work.u, work.v, static_cast<int>(m), static_cast<int>(n), work.w, e) == -1;
}

// Scales the columns of V by w⁻ and writes dst[i][j] = Σ_k V[i][k]·U[j][k] for i < n, j < cols.
void InverseProduct(double* v, const double* u, const double* winv, int64_t n, int64_t cols, double* dst,
                    int64_t dstStride) {
    // V is scaled in place, so after this call v holds V·diag(w⁻) and no longer the orthogonal
    // factor.
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j) v[i * n + j] = winv[j] * v[i * n + j];
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < cols; ++j) {
            double s = 0;
            for (int64_t k = 0; k < n; ++k) s = s + v[i * n + k] * u[j * n + k];
            dst[i * dstStride + j] = s;
        }
}

// Copies column j of the row-major n×n V into out (see NullVec).
void CopyColumn(const double* v, int64_t n, int64_t j, Matrix& out) {
    if (out.cols == 1) {
        for (int64_t r = 0; r < out.rows; ++r) out.data[r] = v[r * n + j];
        return;
    }
    for (int64_t r = 0; r < out.rows; ++r)
        for (int64_t c = 0; c < out.cols; ++c) out.data[r * out.cols + c] = v[r * n + j + c];
}

}  // namespace

// Counts the singular values that pass the threshold. A failed decomposition also returns 0, and
// then sv is left untouched.
int Matrix::Rank(double tol, Matrix* sv) const {
    Work work(rows, cols, cols * cols);
    if (!Decompose(data, rows, cols, work, nullptr)) return 0;
    const int dropped = Threshold(work.w, work.winv, cols, tol);
    SaveValues(sv, work.w, cols);
    return static_cast<int>(cols - dropped);
}

int Matrix::Axb(Matrix& x, const Matrix& b, double tol, Matrix* sv) const {
    const int64_t m = rows, n = cols;
    Work work(m, n, n * n);
    // winv serves here as the e argument; its contents need not survive, because Threshold refills
    // it from w below.
    if (!Decompose(data, m, n, work, work.winv)) {
        Zero(x);
        return -1;
    }
    const int dropped = Threshold(work.w, work.winv, n, tol);
    SaveValues(sv, work.w, n);
    // From here winv holds the coefficients w⁻·(Uᵀb) of the solution in the columns of V. b is
    // read completely before x is written, so the two may share storage.
    for (int64_t j = 0; j < n; ++j) {
        double s = 0;
        for (int64_t i = 0; i < m; ++i) s = s + work.u[i * n + j] * b.data[i];
        work.winv[j] = s * work.winv[j];
    }
    for (int64_t i = 0; i < n; ++i) {
        x.data[i] = 0;
        for (int64_t j = 0; j < n; ++j) x.data[i] = x.data[i] + work.v[i * n + j] * work.winv[j];
    }
    return dropped;
}

// Solves like Axb, but only for a square matrix and through SVDflip, which can be cancelled. A
// non-square matrix, a failed allocation or any result but −1 zeroes x and returns −1.
int Matrix::AxbFlip(Matrix& x, const Matrix& b, double tol, Matrix* sv, volatile int* cancel) const {
    const int64_t n = cols;
    Work work(rows, n, n * n);
    bool ok = rows == n && work.u;
    if (ok) {
        if (n > 0) memcpy(work.u, data, static_cast<size_t>(n * n) * sizeof(double));
        ok = SVDflip(work.u, work.v, static_cast<int>(n), static_cast<int>(n), work.w, cancel) == -1;
    }
    if (!ok) {
        Zero(x);
        return -1;
    }
    const int dropped = Threshold(work.w, work.winv, n, tol);
    SaveValues(sv, work.w, n);
    // The factors are column-major here: column j of U is the n contiguous doubles at u + j·n, so
    // each coefficient takes one dot_AVX call.
    for (int64_t j = 0; j < n; ++j) work.winv[j] = dot_AVX(work.u + j * n, b.data, n) * work.winv[j];
    for (int64_t i = 0; i < n; ++i) {
        x.data[i] = 0;
        for (int64_t j = 0; j < n; ++j) x.data[i] = x.data[i] + work.v[j * n + i] * work.winv[j];
    }
    return dropped;
}

double Matrix::NullVec(Matrix& out) const {
    Work work(rows, cols, cols * cols);
    if (!Decompose(data, rows, cols, work, nullptr)) return -1.0;
    // If no singular value lies below 1e30, as with zero columns, index stays −1, out is left
    // unchanged and 1e30 is returned. Among equal values the first column wins.
    double best = 1e30;
    int64_t index = -1;
    for (int64_t j = 0; j < cols; ++j)
        if (work.w[j] < best) {
            best = work.w[j];
            index = j;
        }
    if (index >= 0) CopyColumn(work.v, cols, index, out);
    return best;
}

double Matrix::PrincipalVec(Matrix& out) const {
    Work work(rows, cols, cols * cols);
    if (!Decompose(data, rows, cols, work, nullptr)) return -1.0;
    // Starting from 0 means that a zero matrix returns 0 and leaves out unchanged.
    double best = 0;
    int64_t index = -1;
    for (int64_t j = 0; j < cols; ++j)
        if (work.w[j] > best) {
            best = work.w[j];
            index = j;
        }
    if (index >= 0) CopyColumn(work.v, cols, index, out);
    return best;
}

int Matrix::MInv(const Matrix& src, double tol) {
    const int64_t m = rows, n = cols;
    Work work(m, n, n * n);
    // The decomposition runs on a copy, so src may be this matrix. On failure the old contents of
    // data stay.
    if (!Decompose(src.data, m, n, work, nullptr)) return -1;
    const int dropped = Threshold(work.w, work.winv, n, tol);
    InverseProduct(work.v, work.u, work.winv, n, n, data, n);
    return dropped;
}

int Matrix::PseudoInv(Matrix& out, double tol) const {
    const int64_t m = rows, n = cols;
    Work work(m, n, n * n);
    if (!Decompose(data, m, n, work, nullptr)) return -1;
    const int dropped = Threshold(work.w, work.winv, n, tol);
    // out receives n rows of m values and is not resized here, so the caller must provide n·m
    // doubles.
    InverseProduct(work.v, work.u, work.winv, n, m, out.data, m);
    return dropped;
}

// Inverts like MInv but keeps the factors in the caller's matrices. On success v comes back with
// its columns scaled by w⁻, while u and w stay as decomposed.
int Matrix::MInvDecomp(const Matrix& src, Matrix& u, Matrix& v, Matrix& w, Matrix& winv, double tol) {
    const int64_t m = rows, n = cols;
    u.Resize(m, n);
    v.Resize(n, n);
    w.Resize(n, 1);
    winv.Resize(n, 1);
    if (u.size > 0) memcpy(u.data, src.data, static_cast<size_t>(u.size) * sizeof(double));
    if (SVDdecompose(u.data, v.data, static_cast<int>(m), static_cast<int>(n), w.data, nullptr) != -1) {
        // Unlike in MInv, a failure leaves ones on the diagonal and zeros elsewhere instead of the
        // old contents; Threshold has not run, so winv holds no inverses.
        Zero(*this);
        const int64_t diag = rows < cols ? rows : cols;
        for (int64_t i = 0; i < diag; ++i) data[i * cols + i] = 1;
        return -1;
    }
    const int dropped = Threshold(w.data, winv.data, n, tol);
    InverseProduct(v.data, u.data, winv.data, n, n, data, n);
    return dropped;
}
