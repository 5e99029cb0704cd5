#include "Mave/Main/preproc/KurveSpline.h"

#include <algorithm>

#include "Mave/Main/numerics/Spline.h"

KurveSpline::KurveSpline(const Tab<double>& x, const Tab<double>& y) {
    const int n = std::max(0, std::min(x.count, y.count));
    x_.assign(x.data, x.data + n);
    y_.assign(y.data, y.data + n);
    y2_.assign(n, 0.0);
    if (n < 3) return;
    // A piece ends before each repeated knot; a repeated first knot makes a piece of one point, so no
    // piece holds two equal knots.
    int start = 0;
    for (int j = 1; j < n; ++j)
        if (x_[j - 1] == x_[j]) {
            spline(&x_[start], &y_[start], j - start, &y2_[start]);
            start = j;
        }
    spline(&x_[start], &y_[start], n - start, &y2_[start]);
}

double KurveSpline::At(double v) const {
    const int n = static_cast<int>(x_.size());
    if (n == 0) return 0;
    if (n == 1 || v <= x_[0]) return y_[0];
    if (v >= x_[n - 1]) return y_[n - 1];
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int k = (lo + hi) >> 1;
        (x_[k] > v ? hi : lo) = k;
    }
    const double d = x_[hi] - x_[lo], a = (x_[hi] - v) / d, b = (v - x_[lo]) / d;
    return a * y_[lo] + b * y_[hi] + ((a * a * a - a) * y2_[lo] + (b * b * b - b) * y2_[hi]) * d * d / 6;
}
