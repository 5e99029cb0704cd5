/*
 * Builds second derivatives at the knots and evaluates the piecewise cubic they define. spline or
 * cyclic_spline must fill y2 first; the evaluators then read x, y and y2 with the same n. Outside
 * the knots splinder goes on along a straight line, while the point and vector versions stop at
 * the end value. The evaluators do not wrap t, so the closing interval of a periodic curve, beyond
 * x[n-1], is not interpolated by them.
 */
#include "Mave/Main/numerics/Spline.h"

#include <vector>

namespace {

// Interval [lo, hi] of t found by bisection, and the weights of the cubic value there.
struct SplineWeights {
    int lo, hi;
    double a, b;     // linear weights of y[lo] and y[hi]
    double a3, b3;   // A³ − A and B³ − B
    double h2over6;  // h² / 6
};

// Needs n ≥ 2 and relies on the callers' end tests for x[0] < t < x[n-1]; bisection then keeps
// x[lo] ≤ t < x[hi]. With knots 0, 1, 2, 4 and t = 1.5, mid = 1 raises lo to 1, mid = 2 lowers hi
// to 2, and a = b = 0.5 give a3 = b3 = −0.375.
SplineWeights WeightsAt(double const* x, int n, double t) {
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t < x[mid])
            hi = mid;
        else
            lo = mid;
    }
    const double h = x[hi] - x[lo];
    const double a = (x[hi] - t) / h, b = (t - x[lo]) / h;
    return {lo, hi, a, b, a * a * a - a, b * b * b - b, h * h / 6};
}

double Blend(const SplineWeights& w, double ylo, double yhi, double d2lo, double d2hi) {
    return w.a * ylo + w.b * yhi + w.h2over6 * (w.a3 * d2lo + w.b3 * d2hi);
}

// Solves the tridiagonal system (sub a, diagonal b, super c) for r into u; false on a zero pivot.
bool SolveTridiagonal(const double* a, const double* b, const double* c, const double* r, double* u, int n,
                      double* gam) {
    // bet is the current pivot and gam[j] the super-diagonal entry divided by the pivot above.
    // a[0] and c[n-1] are never read, so cyclic_spline may leave its wrap-around terms there.
    double bet = b[0];
    if (bet == 0) return false;
    u[0] = r[0] / bet;
    for (int j = 1; j < n; ++j) {
        gam[j] = c[j - 1] / bet;
        bet = b[j] - a[j] * gam[j];
        if (bet == 0) return false;
        u[j] = (r[j] - a[j] * u[j - 1]) / bet;
    }
    for (int j = n - 2; j >= 0; --j) u[j] -= gam[j + 1] * u[j + 1];
    return true;
}

}  // namespace

void spline(double* x, double* y, int n, double* y2) {
    if (n <= 0) return;
    if (n <= 2) {
        for (int i = 0; i < n; ++i) y2[i] = 0;
        return;
    }
    std::vector<double> u(n);
    y2[0] = u[0] = 0;
    for (int i = 1; i < n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const double p = sig * y2[i - 1] + 2;
        // During the forward sweep y2 holds the factor of the next unknown and u the reduced
        // right-hand side. For knots 0, 1, 2 and values 0, 1, 0, sig = 0.5 and p = 2 give y2[1] =
        // −0.25 and u[1] = −3, and the backward pass ends with y2[1] = −3.
        y2[i] = (sig - 1) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0;
    for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void cyclic_spline(double* x, double* y, int n, double* y2) {
    if (n <= 0) return;
    if (n == 1) {
        y2[0] = 0;
        return;
    }
    // Sub-diagonal, diagonal, super-diagonal, right-hand side, the two solutions and the pivot scratch.
    std::vector<double> a(n), b(n), c(n), r(n), s(n), z(n), gam(n);
    for (int i = 0; i < n; ++i) {
        // For i = 0, prev is n-1 and hPrev is the closing interval x[n] − x[n-1], which is why x
        // needs one knot more than y.
        const int prev = (i + n - 1) % n, next = (i + 1) % n;
        const double hPrev = x[prev + 1] - x[prev], h = x[i + 1] - x[i];
        a[i] = hPrev / 6;
        b[i] = (hPrev + h) / 3;
        c[i] = h / 6;
        r[i] = (y[next] - y[i]) / h - (y[i] - y[prev]) / hPrev;
    }
    // Sherman–Morrison for the two corners alpha (row n-1, column 0) and beta (row 0, column n-1).
    const double alpha = (x[n] - x[n - 1]) / 6, beta = alpha;
    // With gamma = −b[0] the first pivot becomes 2·b[0] rather than a difference that could
    // vanish; adding corner times the row (1, 0, …, beta/gamma) restores the full cyclic matrix.
    const double gamma = -b[0];
    b[0] -= gamma;
    b[n - 1] -= alpha * beta / gamma;
    std::vector<double> corner(n, 0.0);
    corner[0] = gamma;
    corner[n - 1] = alpha;
    if (!SolveTridiagonal(a.data(), b.data(), c.data(), r.data(), s.data(), n, gam.data()) ||
        !SolveTridiagonal(a.data(), b.data(), c.data(), corner.data(), z.data(), n, gam.data())) {
        for (int i = 0; i < n; ++i) y2[i] = 0;
        return;
    }
    const double f = (s[0] + beta * s[n - 1] / gamma) / (1 + z[0] + beta * z[n - 1] / gamma);
    for (int i = 0; i < n; ++i) y2[i] = s[i] - f * z[i];
}

int splinder(double const* x, double const* y, double const* y2, int n, double t, double* value,
             double* slope) {
    if (n <= 0) return -1;
    if (n == 1) {
        if (value) *value = y[0];
        if (slope) *slope = 0;
        return 0;
    }
    if (t <= x[0]) {
        const double h = x[1] - x[0];
        const double d = (6 * (y[1] - y[0]) - (2 * y2[0] + y2[1]) * h * h) / (6 * h);
        if (value) *value = y[0] + d * (t - x[0]);
        if (slope) *slope = d;
        return 2;
    }
    if (t >= x[n - 1]) {
        const double h = x[n - 1] - x[n - 2];
        const double d = (6 * (y[n - 1] - y[n - 2]) + (2 * y2[n - 1] + y2[n - 2]) * h * h) / (6 * h);
        if (value) *value = y[n - 1] + d * (t - x[n - 1]);
        if (slope) *slope = d;
        return 3;
    }
    const SplineWeights w = WeightsAt(x, n, t);
    if (value) *value = Blend(w, y[w.lo], y[w.hi], y2[w.lo], y2[w.hi]);
    if (slope) {
        // At u = 0 the slope formula below reduces to the one used at x[0], and at u = h to the
        // one used at x[n-1], so the slope does not jump at the ends.
        const double h = x[w.hi] - x[w.lo], u = t - x[w.lo];
        *slope = ((3 * u * u - h * h) * y2[w.hi] + 6 * (y[w.hi] - y[w.lo]) +
                  (6 * h * u - 2 * h * h - 3 * u * u) * y2[w.lo]) /
                 (6 * h);
    }
    return 1;
}

QvPoint splintPoint(double* x, QvPoint* y, QvPoint* y2, int n, double t) {
    if (n <= 0) return {0, 0};
    if (n == 1 || t <= x[0]) return y[0];
    if (t >= x[n - 1]) return y[n - 1];
    const SplineWeights w = WeightsAt(x, n, t);
    return {Blend(w, y[w.lo].x, y[w.hi].x, y2[w.lo].x, y2[w.hi].x),
            Blend(w, y[w.lo].y, y[w.hi].y, y2[w.lo].y, y2[w.hi].y)};
}

Vector splintVec(double* x, Vector* y, Vector* y2, int n, double t) {
    if (n <= 0) return {0, 0, 0};
    if (n == 1 || t <= x[0]) return y[0];
    if (t >= x[n - 1]) return y[n - 1];
    const SplineWeights w = WeightsAt(x, n, t);
    return {Blend(w, y[w.lo].x, y[w.hi].x, y2[w.lo].x, y2[w.hi].x),
            Blend(w, y[w.lo].y, y[w.hi].y, y2[w.lo].y, y2[w.hi].y),
            Blend(w, y[w.lo].z, y[w.hi].z, y2[w.lo].z, y2[w.hi].z)};
}
