/*
 * Runs the Golub–Reinsch routine on row-major arrays by wrapping them in a RowMajor view, which
 * supplies the element access, column products, reflections and rotations that the routine works
 * through. The view owns nothing, and the caller's arrays are overwritten in place.
 */
#include "Mave/Main/numerics/SVDdecompose.h"

#include <memory>

#include "Mave/Main/numerics/SVDImpl.h"

namespace {

// Row-major a (row stride n) and v (row stride n); every sum is sequential.
struct RowMajor {
    double* a;
    double* v;
    int m;
    int n;

    double& A(int i, int j) { return a[static_cast<long>(i) * n + j]; }
    double& V(int i, int j) { return v[static_cast<long>(i) * n + j]; }
    double ColDot(int i, int j, int k0) {
        double t = 0;
        for (int k = k0; k < m; ++k) t += A(k, i) * A(k, j);
        return t;
    }
    // Adds to each row j ≥ l its product with row i, times e. Row i must lie above l, since
    // updating it would change the factor for the rows that follow.
    void RowReflect(int i, int l, const double* e) {
        for (int j = l; j < m; ++j) {
            double t = 0;
            for (int k = l; k < n; ++k) t += A(j, k) * A(i, k);
            for (int k = l; k < n; ++k) A(j, k) = A(j, k) + t * e[k];
        }
    }
    static void Rot(double* base, int rows, int stride, int p, int q, double c, double s) {
        for (int r = 0; r < rows; ++r) {
            double* row = base + static_cast<long>(r) * stride;
            // Both old values are read first, since the second result needs row[p] from before its
            // update.
            const double y = row[p], z = row[q];
            row[p] = c * y + s * z;
            row[q] = c * z - s * y;
        }
    }
    void RotA(int p, int q, double c, double s) { Rot(a, m, n, p, q, c, s); }
    void RotV(int p, int q, double c, double s) { Rot(v, n, n, p, q, c, s); }
    void NegV(int k) {
        for (int r = 0; r < n; ++r) V(r, k) = -V(r, k);
    }
    bool Cancelled() const { return false; }
};

}  // namespace

int SVDdecompose(double* a, double* v, int m, int n, double* w, double* e) {
    if (n <= 0) return -1;
    std::unique_ptr<double[]> own;
    if (!e) {
        own.reset(new double[n]);
        e = own.get();
    }
    RowMajor lay{a, v, m, n};
    return svd_detail::GolubReinsch(lay, m, n, w, e);
}
