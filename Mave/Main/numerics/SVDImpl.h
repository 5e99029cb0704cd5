#pragma once
// The Golub–Reinsch singular value decomposition shared by SVDdecompose (row-major) and SVDflip
// (column-major, cancellable). A layout supplies element access, the column inner products, the row
// reflections, the column rotations and the cancel poll; every other operation and its order is here, so
// the two routines differ only where their layouts do.
//
// Layout interface:
//   double& A(i, j), double& V(i, j)      elements of a (m×n) and v (n×n)
//   double ColDot(i, j, k0)               Σ_{k=k0…m−1} A(k, i)·A(k, j)
//   void RowReflect(i, l, e)              for j = l…m−1: t = Σ_{k=l…n−1} A(j, k)·A(i, k), each sum in
//                                         increasing k from 0; A(j, k) += t·e[k]
//   void RotA(p, q, c, s), RotV(p, q, c, s)  rotate columns p and q of a (m rows) or v (n rows)
//   void NegV(k)                          negate column k of v
//   bool Cancelled()                      polled at the start of each step

#include <cmath>

namespace svd_detail {

constexpr int kCancelled = 999999;
constexpr int kMaxSweeps = 100;

// Signed hypotenuse: carries the sign of the argument of larger magnitude (of q when equal).
inline double Hyp(double p, double q) {
    const double ap = std::fabs(p), aq = std::fabs(q);
    if (ap > aq) {
        const double r = q / p;
        return p * std::sqrt(r * r + 1);
    }
    if (q != 0) {
        const double r = p / q;
        return q * std::sqrt(r * r + 1);
    }
    return p;
}

// −|g| when f < 0, +|g| otherwise (−0 is not negative).
inline double Sign(double g, double f) { return f < 0 ? -std::fabs(g) : std::fabs(g); }

// A NaN counts as different from 0.
inline bool NonZero(double x) { return !(x == 0); }

template <class L>
int GolubReinsch(L& lay, int m, int n, double* w, double* e) {
    double g = 0, scale = 0, anorm = 0;
    int l = 0;
    // Householder reduction to bidiagonal form.
    for (int i = 0; i < n; ++i) {
        if (lay.Cancelled()) return kCancelled;
        l = i + 1;
        e[i] = scale * g;
        g = 0;
        double s = 0;
        scale = 0;
        if (i < m) {
            for (int k = i; k < m; ++k) scale += std::fabs(lay.A(k, i));
            if (NonZero(scale)) {
                const double r = 1 / scale;
                for (int k = i; k < m; ++k) {
                    double& x = lay.A(k, i);
                    x = r * x;
                    s += x * x;
                }
                double f = lay.A(i, i);
                g = -Sign(std::sqrt(s), f);
                const double h = f * g - s;
                lay.A(i, i) = f - g;
                if (i < n - 1)
                    for (int j = l; j < n; ++j) {
                        f = lay.ColDot(i, j, i) / h;
                        for (int k = i; k < m; ++k) lay.A(k, j) = lay.A(k, j) + f * lay.A(k, i);
                    }
                for (int k = i; k < m; ++k) lay.A(k, i) = lay.A(k, i) * scale;
            }
        }
        w[i] = scale * g;
        g = 0;
        s = 0;
        scale = 0;
        if (i < m && i < n - 1) {
            for (int k = l; k < n; ++k) scale += std::fabs(lay.A(i, k));
            if (NonZero(scale)) {
                const double r = 1 / scale;
                for (int k = l; k < n; ++k) {
                    double& x = lay.A(i, k);
                    x = r * x;
                    s += x * x;
                }
                const double f = lay.A(i, l);
                g = -Sign(std::sqrt(s), f);
                const double h = f * g - s;
                lay.A(i, l) = f - g;
                const double rh = 1 / h;
                for (int k = l; k < n; ++k) e[k] = rh * lay.A(i, k);
                if (l < m) lay.RowReflect(i, l, e);
                for (int k = l; k < n; ++k) lay.A(i, k) = lay.A(i, k) * scale;
            }
        }
        const double t = std::fabs(w[i]) + std::fabs(e[i]);
        if (t > anorm) anorm = t;
    }
    // Accumulation of the right transformations.
    for (int i = n - 1; i >= 0; --i) {
        if (lay.Cancelled()) return kCancelled;
        if (i < n - 1) {
            if (NonZero(g)) {
                const double rg = 1 / g, al = lay.A(i, l);
                for (int j = l; j < n; ++j) lay.V(j, i) = (rg * lay.A(i, j)) / al;
                for (int j = l; j < n; ++j) {
                    double t = 0;
                    for (int k = l; k < n; ++k) t += lay.A(i, k) * lay.V(k, j);
                    for (int k = l; k < n; ++k) lay.V(k, j) = lay.V(k, j) + t * lay.V(k, i);
                }
            }
            for (int j = l; j < n; ++j) {
                lay.V(i, j) = 0;
                lay.V(j, i) = 0;
            }
        }
        lay.V(i, i) = 1;
        g = e[i];
        l = i;
    }
    // Accumulation of the left transformations.
    const int mn = m < n ? m : n;
    for (int i = mn - 1; i >= 0; --i) {
        if (lay.Cancelled()) return kCancelled;
        l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) lay.A(i, j) = 0;
        if (NonZero(g)) {
            g = 1 / g;
            if (i < mn - 1)
                for (int j = l; j < n; ++j) {
                    const double f = (g * lay.ColDot(i, j, l)) / lay.A(i, i);
                    for (int k = i; k < m; ++k) lay.A(k, j) = lay.A(k, j) + f * lay.A(k, i);
                }
            for (int j = i; j < m; ++j) lay.A(j, i) = lay.A(j, i) * g;
        } else {
            for (int j = i; j < m; ++j) lay.A(j, i) = 0;
        }
        lay.A(i, i) = lay.A(i, i) + 1;
    }
    // Diagonalisation of the bidiagonal form by implicitly shifted QR.
    for (int k = n - 1; k >= 0; --k) {
        if (lay.Cancelled()) return kCancelled;
        for (int its = 0;; ++its) {
            bool cancel = false;
            for (l = k;; --l) {
                if (std::fabs(e[l]) + anorm == anorm) break;
                if (std::fabs(w[l - 1]) + anorm == anorm) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) {
                double c = 0, s = 1;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[i];
                    e[i] = c * e[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    g = w[i];
                    double h = Hyp(f, g);
                    w[i] = h;
                    h = 1 / h;
                    c = g * h;
                    s = -f * h;
                    lay.RotA(l - 1, i, c, s);
                }
            }
            double z = w[k];
            if (l == k) {
                if (z < 0) {
                    w[k] = -z;
                    lay.NegV(k);
                }
                break;
            }
            if (its == kMaxSweeps) return k;
            double x = w[l], y = w[k - 1];
            g = e[k - 1];
            double h = e[k];
            double f = (((z + g) / h) * ((g - z) / y) + y / h - h / y) * 0.5;
            g = Hyp(f, 1);
            f = (h / x) * (y / (f + Sign(g, f)) - h) + (x - z * (z / x));
            double c = 1, s = 1;
            for (int j = l; j < k; ++j) {
                const int i = j + 1;
                g = e[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = Hyp(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                lay.RotV(j, i, c, s);
                z = Hyp(f, h);
                w[j] = z;
                if (NonZero(z)) {
                    const double rz = 1 / z;
                    c = f * rz;
                    s = h * rz;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                lay.RotA(j, i, c, s);
            }
            e[l] = 0;
            e[k] = f;
            w[k] = x;
        }
    }
    return -1;
}

}  // namespace svd_detail
