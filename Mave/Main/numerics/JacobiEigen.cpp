/*
 * Sweeps over the pairs p < q, each rotation zeroing one off-diagonal element and being
 * accumulated in the columns of v. The running eigenvalues live in d, because the diagonal of a is
 * read only at the start; b and z rebuild them after each sweep to limit rounding error. A later
 * rotation can refill a zeroed element, so sweeps repeat until the off-diagonal sum vanishes or
 * the limit is reached.
 */
#include "Mave/Main/numerics/JacobiEigen.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kMaxSweeps = 50;

// x ← x − s·(x·τ + y), y ← y + s·(x − y·τ), both from the old values.
inline void Rotate(double& x, double& y, double s, double tau) {
    const double g = x, h = y;
    x = g - s * (g * tau + h);
    y = h + s * (g - h * tau);
}

}  // namespace

bool JacobiEigen(Matrix& a, Matrix& d, Matrix& v) {
    const int64_t n = a.rows, lda = a.cols;
    d.SetSize(n, 1);
    v.SetSize(n, n);
    auto A = [&](int64_t p, int64_t q) -> double& { return a.data[p * lda + q]; };
    auto V = [&](int64_t p, int64_t q) -> double& { return v.data[p * n + q]; };
    double* dv = d.data;
    std::vector<double> b(n), z(n, 0.0);
    for (int64_t p = 0; p < n; ++p) {
        for (int64_t q = 0; q < n; ++q) V(p, q) = p == q ? 1 : 0;
        b[p] = dv[p] = A(p, p);
    }
    if (n <= 1) return true;
    for (int k = 0;; ++k) {
        if (k == kMaxSweeps) return false;
        double sm = 0;
        for (int64_t p = 0; p < n - 1; ++p)
            for (int64_t q = p + 1; q < n; ++q) sm += std::fabs(A(p, q));
        if (sm == 0) return true;
        // The first three sweeps skip small elements: with n = 3 and sm = 9 only those above 0.2
        // are rotated.
        const double tresh = k <= 2 ? (sm * 0.2) / static_cast<double>(n * n) : 0;
        for (int64_t p = 0; p < n - 1; ++p)
            for (int64_t q = p + 1; q < n; ++q) {
                const double g = 100 * std::fabs(A(p, q));
                // From the fifth sweep, an element too small for even 100 times its size to change
                // either eigenvalue is cleared without rotating.
                if (k >= 4 && std::fabs(dv[p]) + g == std::fabs(dv[p]) &&
                    std::fabs(dv[q]) + g == std::fabs(dv[q])) {
                    A(p, q) = 0;
                    continue;
                }
                if (!(std::fabs(A(p, q)) > tresh)) continue;
                double h = dv[q] - dv[p], t;
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = A(p, q) / h;
                } else {
                    const double theta = (h * 0.5) / A(p, q);
                    // The smaller root of t² + 2·theta·t = 1 keeps the angle within 45°. Diagonals
                    // 2, 2 and element 1 give theta = 0, t = 1 and eigenvalues 1 and 3.
                    t = 1 / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                    if (theta < 0) t = -t;
                }
                const double c = 1 / std::sqrt(t * t + 1), s = t * c, tau = s / (c + 1);
                h = t * A(p, q);
                z[p] = z[p] - h;
                z[q] = z[q] + h;
                dv[p] = dv[p] - h;
                dv[q] = dv[q] + h;
                A(p, q) = 0;
                // Three ranges of j keep every access in the upper triangle: (j, p) is read as (p,
                // j) once j > p.
                for (int64_t j = 0; j < p; ++j) Rotate(A(j, p), A(j, q), s, tau);
                for (int64_t j = p + 1; j < q; ++j) Rotate(A(p, j), A(j, q), s, tau);
                for (int64_t j = q + 1; j < n; ++j) Rotate(A(p, j), A(q, j), s, tau);
                for (int64_t j = 0; j < n; ++j) Rotate(V(j, p), V(j, q), s, tau);
            }
        for (int64_t p = 0; p < n; ++p) {
            b[p] = b[p] + z[p];
            dv[p] = b[p];
            z[p] = 0;
        }
    }
}
