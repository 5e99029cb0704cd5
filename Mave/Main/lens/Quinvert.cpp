/*
 * Inverts a radial polynomial by table lookup. FindMaxes decides how far the radius may grow
 * before the distorted radius stops growing, using a root count and bisection on the slope
 * polynomial; BuildRemove samples the curve up to that rMax and fits a spline with the axes
 * swapped; RadialRemove reads the spline and may refine the result. The steps depend on each other
 * in that order, and changed coefficients need both FindMaxes and BuildRemove again.
 */
#include "Mave/Main/lens/Quinvert.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/Spline.h"

namespace {

// Stored in both rFold and rFold2, so without a fold the squared limit is this same number, not
// its square.
constexpr double kNoFold = 1e10;

// p and its first four derivatives at x.
void Derivatives(const QuinticPoly& p, double x, double d[5]) {
    const double* c = p.c;
    d[0] = ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
    d[1] = (((5 * c[5] * x + 4 * c[4]) * x + 3 * c[3]) * x + 2 * c[2]) * x + c[1];
    d[2] = ((20 * c[5] * x + 12 * c[4]) * x + 6 * c[3]) * x + 2 * c[2];
    d[3] = (60 * c[5] * x + 24 * c[4]) * x + 6 * c[3];
    d[4] = 120 * c[5] * x + 24 * c[4];
}

// Newton for a root of p from r, kept inside [lo, hi]: a step that would leave the interval is halved, and
// once it is below 1e-6 the current r is taken.
double NewtonRoot(const QuinticPoly& p, double r, double lo, double hi) {
    for (int it = 0; it < 20; ++it) {
        double d[5];
        Derivatives(p, r, d);
        if (std::fabs(d[0]) < 1e-6) break;
        double step = d[0] / d[1];
        // A flat derivative gives no usable step; halving an infinite one would never end.
        if (!std::isfinite(step)) break;
        bool accept = false;
        while (r - step < lo || r - step > hi) {
            step *= 0.5;
            if (std::fabs(step) < 1e-6) {
                accept = true;
                break;
            }
        }
        if (accept) break;
        r -= step;
    }
    return r;
}

}  // namespace

void Quinvert::FindMaxes(double x) {
    // A radius that is not finite counts as none given: the outward march below must reach X.
    const double X = x == 0 || !std::isfinite(x) ? 10 : 1.05 * x;
    // With no negative coefficient the slope is at least 1 for every r ≥ 0, so no fold can occur
    // and the range is simply X.
    if (k2 >= 0 && k3 >= 0 && k4 >= 0) {
        rMax = X;
        rFold = rFold2 = kNoFold;
        hasFold = 0;
        rdMax = X * (1 + ((k3 + k4 * X) * X + k2) * (X * X));
        return;
    }
    hasFold = 1;
    if (k3 == 0 && k4 == 0) {
        // Here the slope is 1 + 3·k2·r². For k2 = -0.03 it reaches 0 at r = 3.333, where rd is
        // 2.222.
        rMax = rFold = 1 / std::sqrt(-3 * k2);
        rFold2 = rFold * rFold;
        rdMax = Rd(rFold);
        return;
    }
    // March outward to bracket the first fold. A NaN radius counts as folding, so the march always ends.
    double g = 0.1, h = 0.1, m0 = 0, l;
    for (;;) {
        l = g + h;
        const double m = Rd(l);
        // A trial radius fails if rd has dropped or the slope there is negative; the step is then
        // halved and retried from the last good radius g. The step never grows back.
        if (!(m >= m0) || 1 + l * l * ((5 * k4 * l + 4 * k3) * l + 3 * k2) < 0) {
            if (h < 5e-5) {
                l = g;
                break;
            }
            h /= 2;
            continue;
        }
        // Both radii must reach X. If no fold turns up by then, root stays at l, and hasFold is
        // still 1.
        if (l >= X && m >= X) break;
        m0 = m;
        g = l;
    }
    QuinticPoly slope{{1, 0, 3 * k2, 4 * k3, 5 * k4, 0}};
    // The march tests only sampled radii and starts above 0.1, so a fold can lie below l. Counting
    // the slope's roots over (0, l) finds such a case.
    const int n = RootsInInterval(0, l, slope);
    double root = l;
    double bracket[2];
    if (n == 1)
        root = NewtonRoot(slope, l / 2, 0, l);
    else if (n >= 2 && BracketSmallestRoot(0, l, slope, bracket))
        root = NewtonRoot(slope, (bracket[0] + bracket[1]) / 2, bracket[0], bracket[1]);
    rMax = rFold = root;
    rFold2 = root * root;
    rdMax = Rd(root);
}

int Quinvert::RootsInInterval(double a, double b, QuinticPoly& p) {
    const int deg = p.c[4] != 0 ? 4 : p.c[3] != 0 ? 3 : 0;
    if (deg == 0) return 0;
    // Σ c_i·(a + b·s)^i·(1 + s)^(deg − i), coefficient of s^j in t[j].
    double t[5] = {0, 0, 0, 0, 0};
    // Substituting x = (a + b·s)/(1 + s) maps the interval to s > 0. For 1 - 8x³ on (0, 1) the
    // result is 1 + 3s + 3s² - 7s³: one sign change, so exactly one root, x = 0.5.
    for (int i = 0; i <= deg; ++i) {
        double term[5] = {1, 0, 0, 0, 0};
        int len = 1;
        for (int f = 0; f < deg; ++f) {
            const double lo = f < i ? a : 1, hi = f < i ? b : 1;  // factor lo + hi·s
            // Runs downwards so that term[j - 1] still holds its value from before this factor.
            for (int j = len; j >= 1; --j) term[j] = term[j] * lo + term[j - 1] * hi;
            term[0] *= lo;
            ++len;
        }
        for (int j = 0; j <= deg; ++j) t[j] += p.c[i] * term[j];
    }
    int changes = 0, sign = 0;
    for (int j = 0; j <= deg; ++j) {
        const int s = t[j] > 0 ? 1 : t[j] < 0 ? -1 : 0;
        if (s == 0) continue;
        if (sign != 0 && s != sign) ++changes;
        sign = s;
    }
    return changes;
}

int Quinvert::BracketSmallestRoot(double a, double b, QuinticPoly& p, double* bracket) {
    const double m = (a + b) / 2;
    if (b - a < 1) {
        const double w = (b - a) / 2;
        double d[5];
        Derivatives(p, m, d);
        const double w2 = w * w, w3 = w2 * w, w4 = w3 * w, w5 = w4 * w;
        // Taylor bounds around the midpoint: odd terms can take either sign within ±w, even terms
        // only the sign of their coefficient. If the bounds exclude 0, the interval has no root.
        const double spread = std::fabs(d[1]) * w + std::fabs(d[3] / 6) * w3 + std::fabs(p.c[5]) * w5;
        const double lower = d[0] - spread + std::min(0.0, d[2] / 2 * w2) + std::min(0.0, d[4] / 24 * w4);
        const double upper = d[0] + spread + std::max(0.0, d[2] / 2 * w2) + std::max(0.0, d[4] / 24 * w4);
        if (lower > 0 || upper < 0) return 0;
        // Ends the recursion where the sign rule keeps reporting two or more, as at a double root.
        if (b - a < 1e-4 || std::fabs(d[0]) < 1e-6) {
            bracket[0] = a;
            bracket[1] = b;
            return 1;
        }
    }
    // The left half is searched first, which makes the root found the smallest one.
    const int left = RootsInInterval(a, m, p);
    if (left == 1) {
        bracket[0] = a;
        bracket[1] = m;
        return 1;
    }
    if (left > 1 && BracketSmallestRoot(a, m, p, bracket)) return 1;
    const int right = RootsInInterval(m, b, p);
    if (right == 1) {
        bracket[0] = m;
        bracket[1] = b;
        return 1;
    }
    if (right < 2) return 0;
    return BracketSmallestRoot(m, b, p, bracket);
}

void Quinvert::BuildRemove(int fine) {
    const int n = fine ? 2000 : 50;
    rdTable.assign(n, 0.0);
    rTable.assign(n, 0.0);
    d2Table.assign(n, 0.0);
    tableCount = n;
    const double spacing = rMax / (n - 1);
    for (int j = 1; j < n; ++j) {
        const double r = spacing * j, rd = Rd(r);
        rTable[j] = r;
        rdTable[j] = rd;
        // The spline needs strictly increasing rd, and equal neighbours would make h zero in
        // RadialRemove. The table is cut before the first entry that fails to grow; the vectors
        // keep their full size, so tableCount is the valid length.
        if (rd <= rdTable[j - 1]) {
            tableCount = j;
            break;
        }
    }
    const int last = tableCount - 1;
    // A table of the origin alone has no ratio; r/rd tends to 1 there.
    endRatio = last > 0 ? rTable[last] / rdTable[last] : 1;
    spline(rdTable.data(), rTable.data(), tableCount, d2Table.data());
}

int Quinvert::RadialRemove(double rd, double* factor) const {
    if (rd <= 0) {
        *factor = 1;
        return 1;
    }
    const int n = tableCount;
    // Beyond the table the last ratio continues the curve as a straight line. With k2 = -0.03 and
    // a table ending at the fold, that ratio is 3.333/2.222 = 1.5.
    if (n > 1 && rd > rdTable[n - 1]) {
        *factor = endRatio;
        return 0;
    }
    double r = 0;
    if (n == 1 || (n > 1 && rd <= rdTable[0])) {
        r = rTable[0];
    } else if (n > 1 && rd >= rdTable[n - 1]) {
        r = rTable[n - 1];
    } else if (n > 1) {
        int lo = 0, hi = n - 1;
        // Keeps rdTable[lo] ≤ rd < rdTable[hi]; the branches above have ruled out both ends.
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (rd < rdTable[mid])
                hi = mid;
            else
                lo = mid;
        }
        const double h = rdTable[hi] - rdTable[lo];
        const double A = (rdTable[hi] - rd) / h, B = (rd - rdTable[lo]) / h;
        r = A * rTable[lo] + B * rTable[hi] +
            ((A * A * A - A) * d2Table[lo] + (B * B * B - B) * d2Table[hi]) * (h * h) / 6;
    }
    if (polish && n > 0) {
        for (int it = 0; it < 20; ++it) {
            const double e = rd - Rd(r);
            if (std::fabs(e) < 1e-10) break;
            // Newton step: the divisor is drd/dr at r.
            r = r + e / (1 + r * r * (3 * k2 + (4 * k3 + 5 * k4 * r) * r));
            // Near the fold the slope tends to 0 and a step can overshoot the last entry; that is
            // answered like a radius beyond the table.
            if (r > rTable[n - 1]) {
                *factor = endRatio;
                return 0;
            }
        }
    }
    *factor = r / rd;
    return 1;
}
