#pragma once
// The row kernels of the radial 4th-order lens maps, kLanes columns at a time in double lanes; internal to
// the lens map. Each including file first includes the lanes it is compiled for (RadialLanes256.h in
// plain AVX or with fused multiply-add, RadialLanes512.h in AVX-512): everything here has internal
// linkage, so each keeps its own build of it.
//
// Where the lens input lies on the output row (the explicit polynomial direction), the polynomial along
// the row is a polynomial in the column's coordinate alone, with coefficients set up once per row. Lanes
// whose fold verdict is within rounding of changing are done again with the engine's own formulas, so
// validity is the engine's.
//
// The Newton inverse is the cost of a map. The engine starts every point at half its target; here each
// pixel starts from the solutions of the pixels before it and keeps the engine's stopping rules. From
// that start one step nearly always meets the engine's convergence test, where the engine needs five or
// six, and lands on the same root. Along a run of converged pixels the step uses the inverse Jacobian of
// a recent start (the Jacobian changes by a few parts in a hundred over that distance, so the step is still
// far below float precision); a step that misses the convergence test is done again with the exact
// Jacobian. A pixel whose predicted start does not converge within three steps, or whose predecessors
// did not converge, takes the engine's own iteration from half its target, so pixels near a fold get
// the engine's verdict.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "libquorvista/RadialRows.h"

namespace QuorvistaLib {
namespace {

V operator+(V a, double b) { return a + Set(b); }
V operator/(double a, V b) { return Set(a) / b; }
V operator*(V a, double b) { return a * Set(b); }
V operator*(double a, V b) { return Set(a) * b; }
V MulAdd(double a, V b, V c) { return MulAdd(Set(a), b, c); }
V MulAdd(V a, double b, double c) { return MulAdd(a, Set(b), Set(c)); }

struct Point {
    V x, y;
};

struct Jacobian {
    V xx, xy, yx, yy;
};

// The radial 4th-order polynomial of normalised points, written as the engine writes it.
struct Radial4 {
    const double* a;

    Point value(Point p, V* radial) const {
        const V u = p.x, v = p.y;
        const V r2 = u * u + v * v;
        const V R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        *radial = R;
        return {u * R + a[1] * (2 * u * u + r2) + a[2] * (2 * u * v) +
                    r2 * (a[4] * (2 * u * u + r2) + a[5] * (2 * u * v)),
                v * R + a[2] * (2 * v * v + r2) + a[1] * (2 * u * v) +
                    r2 * (a[5] * (2 * v * v + r2) + a[4] * (2 * u * v))};
    }

    // The value (as value) and the Jacobian in one pass.
    void valueAndJacobian(Point p, Point* f, Jacobian* J) const {
        const V u = p.x, v = p.y;
        const V r2 = u * u + v * v;
        const V R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        const V dR = 2 * a[3] * r2 + a[0];
        const V tx = a[4] * (2 * u * u + r2) + a[5] * (2 * u * v);
        const V ty = a[5] * (2 * v * v + r2) + a[4] * (2 * u * v);
        *f = {u * R + a[1] * (2 * u * u + r2) + a[2] * (2 * u * v) + r2 * tx,
              v * R + a[2] * (2 * v * v + r2) + a[1] * (2 * u * v) + r2 * ty};
        *J = {R + u * dR * 2 * u + a[1] * 6 * u + a[2] * 2 * v + 2 * u * tx +
                  r2 * (a[4] * 6 * u + a[5] * 2 * v),
              u * dR * 2 * v + a[1] * 2 * v + a[2] * 2 * u + 2 * v * tx + r2 * (a[4] * 2 * v + a[5] * 2 * u),
              v * dR * 2 * u + a[2] * 2 * u + a[1] * 2 * v + 2 * u * ty + r2 * (a[5] * 2 * u + a[4] * 2 * v),
              R + v * dR * 2 * v + a[2] * 6 * v + a[1] * 2 * u + 2 * v * ty +
                  r2 * (a[5] * 6 * v + a[4] * 2 * u)};
    }

    // The polynomial at p and whether p lies before the fold (radial factor above 0, map moving outward).
    Point explicitly(Point p, Mask* inside) const {
        V R;
        const Point f = value(p, &R);
        V ignored;
        const Point moved = value({1.0001 * p.x, 1.0001 * p.y}, &ignored);
        const V outward = (moved.x - f.x) * f.x + (moved.y - f.y) * f.y;
        *inside = AndNot(GreaterEqual(outward, Set(0)), LessEqual(R, Set(0)));
        return f;
    }

    // The polynomial with its terms gathered (the same value to rounding; a third fewer operations).
    Point gathered(Point p) const {
        const V u = p.x, v = p.y, uu = u * u, vv = v * v, r2 = uu + vv;
        const V R = MulAdd(MulAdd(r2, a[3], a[0]), r2, Set(1));
        const V A = MulAdd(r2, a[4], a[1]), B = MulAdd(r2, a[5], a[2]);
        const V w = 2 * (u * v);
        return {MulAdd(u, R, MulAdd(A, MulAdd(3, uu, vv), B * w)),
                MulAdd(v, R, MulAdd(B, MulAdd(3, vv, uu), A * w))};
    }

    // The Jacobian with its terms gathered likewise.
    Jacobian gatheredJacobian(Point p) const {
        const V u = p.x, v = p.y, uu = u * u, vv = v * v, r2 = uu + vv;
        const V R = MulAdd(MulAdd(r2, a[3], a[0]), r2, Set(1)), dR = MulAdd(r2, 2 * a[3], a[0]);
        const V A = MulAdd(r2, a[4], a[1]), B = MulAdd(r2, a[5], a[2]);
        const V s = MulAdd(3, uu, vv), t = MulAdd(3, vv, uu), w = 2 * (u * v);
        const V qx = MulAdd(u, dR, MulAdd(a[4], s, a[5] * w)), qy = MulAdd(v, dR, MulAdd(a[5], t, a[4] * w));
        const V u2 = u + u, v2 = v + v;
        return {MulAdd(u2, qx, MulAdd(6 * u, A, MulAdd(v2, B, R))), MulAdd(v2, qx + A, u2 * B),
                MulAdd(u2, qy + B, v2 * A), MulAdd(v2, qy, MulAdd(6 * v, B, MulAdd(u2, A, R)))};
    }

    // The engine's two-dimensional Newton iteration towards targets t from start, for the lanes in
    // active0, at most steps steps, K vectors at once (their steps are independent, which hides each
    // step's latency). converged holds the lanes that met the convergence test, p their estimates.
    template <int K>
    void iterate(const Point* t, const Point* start, const Mask* active0, int steps, Point* p,
                 Mask* converged) const {
        V previous[K];
        Mask active[K];
        for (int k = 0; k < K; ++k) {
            p[k] = start[k];
            previous[k] = Set(1e10);
            active[k] = active0[k];
            converged[k] = NoLanes();
        }
        // Each stage runs over the K vectors before the next, so that independent work sits close together.
        for (int step = 0; step < steps; ++step) {
            Point f[K], d[K];
            Jacobian J[K];
            V e[K], det[K], largest[K];
            Mask on[K];
            for (int k = 0; k < K; ++k) valueAndJacobian(p[k], &f[k], &J[k]);
            for (int k = 0; k < K; ++k) {
                f[k] = {t[k].x - f[k].x, t[k].y - f[k].y};  // the residual
                e[k] = f[k].x * f[k].x + f[k].y * f[k].y;
                det[k] = J[k].xx * J[k].yy - J[k].xy * J[k].yx;
                on[k] = AndNot(active[k], Greater(e[k], previous[k]));
                const Mask flat =
                    Less(Max(Max(Abs(J[k].xx), Abs(J[k].xy)), Max(Abs(J[k].yx), Abs(J[k].yy))), Set(1e-8));
                converged[k] = Or(converged[k], And(on[k], flat));
                on[k] = AndNot(on[k], Or(flat, Equal(det[k], Set(0))));
            }
            for (int k = 0; k < K; ++k) {
                d[k] = {(J[k].yy * f[k].x - J[k].xy * f[k].y) / det[k],
                        (J[k].xx * f[k].y - J[k].yx * f[k].x) / det[k]};
                largest[k] = Max(Abs(d[k].x), Abs(d[k].y));
            }
            for (int k = 0; k < K; ++k) {
                const Mask capped = Greater(largest[k], Set(0.1));
                if (Any(capped)) {  // rare from a predicted start; saves a division there
                    const V scale = 0.1 / largest[k];
                    d[k] = {Select(capped, d[k].x * scale, d[k].x), Select(capped, d[k].y * scale, d[k].y)};
                }
            }
            Mask any = NoLanes();
            for (int k = 0; k < K; ++k) {
                const Mask small = And(Less(Abs(d[k].x), Set(1e-8)), Less(Abs(d[k].y), Set(1e-8)));
                p[k].x = Select(on[k], p[k].x + d[k].x, p[k].x);
                p[k].y = Select(on[k], p[k].y + d[k].y, p[k].y);
                converged[k] = Or(converged[k], And(on[k], small));
                active[k] = AndNot(on[k], small);
                previous[k] = Select(active[k], e[k], previous[k]);
                any = Or(any, active[k]);
            }
            if (!Any(any)) break;
        }
    }
};

// The inverse of J and the lanes where it exists (a finite, non-zero determinant).
Jacobian Inverse(const Jacobian& J, Mask* valid) {
    const V invDet = 1.0 / (J.xx * J.yy - J.xy * J.yx);
    *valid = Less(Abs(invDet), Set(std::numeric_limits<double>::infinity()));
    const V zero = Set(0);
    return {J.yy * invDet, (zero - J.xy) * invDet, (zero - J.yx) * invDet, J.xx * invDet};
}

// The radial 4th-order polynomial along one row (v fixed) as polynomials in u, split into even and odd
// parts in u²: X = X0 + X2 u² + X4 u⁴ + u (X1 + X3 u² + X5 u⁴), Y likewise to u⁴, and the radial factor
// R = R0 + R2 u² + R4 u⁴.
struct RowPolynomial {
    double x0, x1, x2, x3, x4, x5, y0, y1, y2, y3, y4, r0, r2, r4;

    RowPolynomial(const double* a, double v) {
        const double vv = v * v;
        const double A = a[1] + a[4] * vv, B = a[2] + a[5] * vv;
        r0 = 1 + a[0] * vv + a[3] * vv * vv;
        r2 = a[0] + 2 * a[3] * vv;
        r4 = a[3];
        x0 = A * vv;
        x1 = r0 + 2 * v * B;
        x2 = 3 * a[1] + 4 * a[4] * vv;
        x3 = r2 + 2 * v * a[5];
        x4 = 3 * a[4];
        x5 = a[3];
        y0 = v * r0 + 3 * vv * B;
        y1 = 2 * v * A;
        y2 = v * r2 + B + 3 * a[5] * vv;
        y3 = 2 * v * a[4];
        y4 = v * a[3] + a[5];
    }

    Point value(V u, V uu) const {
        const V even = MulAdd(MulAdd(uu, x4, x2), uu, Set(x0)), odd = MulAdd(MulAdd(uu, x5, x3), uu, Set(x1));
        const V evenY = MulAdd(MulAdd(uu, y4, y2), uu, Set(y0)), oddY = MulAdd(uu, y3, y1);
        return {MulAdd(u, odd, even), MulAdd(u, oddY, evenY)};
    }

    V radial(V uu) const { return MulAdd(MulAdd(uu, r4, r2), uu, Set(r0)); }
};

// The explicit polynomial at the points u of a row and whether they lie before the fold, as
// Radial4::explicitly decides it: the row's polynomials for the value and for the probe's scaled row,
// and the engine's own formulas for lanes whose verdict lies within rounding of changing.
struct RowExplicit {
    const Radial4& poly;
    RowPolynomial row, probe;
    double v;

    RowExplicit(const Radial4& p, double rowV)
        : poly(p), row(p.a, rowV), probe(p.a, kProbe * rowV), v(rowV) {}

    static constexpr double kProbe = 1.0001;

    Point operator()(V u, Mask* inside) const {
        const V uu = u * u, pu = kProbe * u;
        const Point f = row.value(u, uu);
        const Point moved = probe.value(pu, pu * pu);
        const V R = row.radial(uu);
        const V outward = (moved.x - f.x) * f.x + (moved.y - f.y) * f.y;
        // Rounding moves outward by far less than 1e-12 |f|² and R by far less than 1e-9; NaN is unsure.
        const Mask sure =
            And(Greater(Abs(outward), 1e-12 * (f.x * f.x + f.y * f.y)), Greater(Abs(R), Set(1e-9)));
        if (!All(sure)) return poly.explicitly({u, Set(v)}, inside);
        *inside = And(Greater(outward, Set(0)), Greater(R, Set(0)));
        return f;
    }
};

// Stores the source positions of the lens outputs f of columns i .. i + kLanes - 1 (NaN where ok is
// clear); only those below count.
inline void Store(const RowMap& m, Point f, Mask ok, int i, int count, float* out) {
    const V x = MulAdd(f.x, m.sxs, m.sx0), y = MulAdd(f.y, m.sys, m.sy0);
    if (i + kLanes <= count) return StorePairs(x, y, ok, out + 2 * i);
    float pairs[2 * kLanes];
    StorePairs(x, y, ok, pairs);
    std::memcpy(out + 2 * i, pairs, sizeof(float) * 2 * (count - i));
}

V Columns(const RowMap& m, int i) { return MulAdd(LaneIndex(), m.du, double(i) * m.du + m.u0); }

// Rows whose lens output is the input itself, or the explicit polynomial.
void IdentityRow(const RowMap& m, int count, float* out) {
    const Mask all = AllLanes();
    for (int i = 0; i < count; i += kLanes) Store(m, {Columns(m, i), Set(m.v)}, all, i, count, out);
}

void ExplicitRow(const Radial4& poly, const RowMap& m, int count, float* out) {
    const RowExplicit along(poly, m.v);
    for (int i = 0; i < count; i += kLanes) {
        Mask ok;
        const Point f = along(Columns(m, i), &ok);
        Store(m, f, ok, i, count, out);
    }
}

// The Newton inverse, kLanes neighbouring columns per vector, kNewtonRuns parts of the row side by side
// (their steps are independent, which hides each step's latency; a fourth part runs out of registers). Each
// lane starts from its own last solutions, kLanes columns apart: a cubic through four, a parabola through
// three, a line through two, the last one, or the engine's half target when none converged. Along a run of
// converged vectors the step uses an inverse Jacobian kept for kRefresh vectors.
constexpr int kNewtonRuns = 3;

struct NewtonRun {
    static constexpr int kRefresh = 16;
    int i = 0, end = 0;
    Point h0{}, h1{}, h2{}, h3{};  // the lanes' last solutions, newest first
    int known = 0;                 // how many of them converged in every lane
    Jacobian inverse{};            // the kept inverse Jacobian, when age < kRefresh
    int age = kRefresh;

    V predict(V Point::*c) const {
        switch (known) {
            case 4:
                return MulAdd(4, h0.*c + h2.*c, MulAdd(-6, h1.*c, Set(0) - h3.*c));
            case 3:
                return 3 * (h0.*c - h1.*c) + h2.*c;
            case 2:
                return 2 * h0.*c - h1.*c;
            default:
                return h0.*c;
        }
    }

    [[gnu::always_inline]] void advance(const Radial4& poly, const RowMap& m, int count, float* out) {
        const Mask all = AllLanes();
        const Point t{Columns(m, i), Set(m.v)};
        const Point half{0.5 * t.x, 0.5 * t.y};
        const Point start = known > 0 ? Point{predict(&Point::x), predict(&Point::y)} : half;
        Point p;
        Mask ok = NoLanes();
        bool chord = false;
        if (known >= 3) {  // one step; it must meet the convergence test
            const Point f = poly.gathered(start);
            const Point r{t.x - f.x, t.y - f.y};
            if (age >= kRefresh) {
                Mask valid;
                inverse = Inverse(poly.gatheredJacobian(start), &valid);
                age = All(valid) ? 0 : kRefresh;
            }
            const Point d{MulAdd(inverse.xx, r.x, inverse.xy * r.y),
                          MulAdd(inverse.yx, r.x, inverse.yy * r.y)};
            p = {start.x + d.x, start.y + d.y};
            ok = And(Less(Abs(d.x), Set(1e-8)), Less(Abs(d.y), Set(1e-8)));
            chord = age < kRefresh && All(ok);
        }
        if (chord) {
            ++age;
        } else {
            const Mask active = known > 0 ? all : NoLanes();
            poly.iterate<1>(&t, &start, &active, 3, &p, &ok);
            const Mask retry = AndNot(all, ok);
            if (Any(retry)) {
                Point q;
                Mask okRetry;
                poly.iterate<1>(&t, &half, &retry, 25, &q, &okRetry);
                p = {Select(retry, q.x, p.x), Select(retry, q.y, p.y)};
                ok = Or(ok, okRetry);
            }
            age = kRefresh;
        }
        h3 = h2;
        h2 = h1;
        h1 = h0;
        h0 = p;
        known = All(ok) ? std::min(known + 1, 4) : 0;
        Store(m, p, ok, i, count, out);
        i += kLanes;
    }
};

void NewtonRow(const Radial4& poly, const RowMap& m, int count, float* out) {
    NewtonRun runs[kNewtonRuns];
    const int part = (count / kNewtonRuns + kLanes - 1) / kLanes * kLanes;
    for (int r = 0; r < kNewtonRuns; ++r) {
        runs[r].i = std::min(count, r * part);
        runs[r].end = r + 1 == kNewtonRuns ? count : std::min(count, (r + 1) * part);
    }
    const auto allOpen = [&runs] {
        return std::all_of(std::begin(runs), std::end(runs),
                           [](const NewtonRun& run) { return run.i < run.end; });
    };
    while (allOpen())
        for (NewtonRun& run : runs) run.advance(poly, m, count, out);
    for (NewtonRun& run : runs)
        while (run.i < run.end) run.advance(poly, m, count, out);
}

void RadialRow(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out) {
    const Radial4 poly{a};
    switch (kind) {
        case RadialRowKind::Identity:
            return IdentityRow(m, count, out);
        case RadialRowKind::Explicit:
            return ExplicitRow(poly, m, count, out);
        case RadialRowKind::Newton:
            return NewtonRow(poly, m, count, out);
    }
}

}  // namespace
}  // namespace QuorvistaLib
