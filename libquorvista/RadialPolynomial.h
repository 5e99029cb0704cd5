#pragma once
// The radial 4th-order polynomial of the lens engine in kLanes double lanes, for the lens map's row kernels
// (RadialRowKernels.h): the engine's own formulas and Newton inverse, the same polynomial with its terms
// gathered, and the polynomial along one row. Each including file first includes the lanes it is compiled
// for; everything here has internal linkage, so each keeps its own build of it.
//
// Each lane does the same IEEE operations in the same order whatever the lane count, and no path contracts
// them (the project builds with -ffp-contract=off and no fused multiply-add is written), so a lane's result
// does not depend on the processor.

namespace QuorvistaLib {
namespace {

V operator+(V a, double b) { return a + Set(b); }
V operator-(V a, double b) { return a - Set(b); }
V operator/(double a, V b) { return Set(a) / b; }
V operator*(V a, double b) { return a * Set(b); }
V operator*(double a, V b) { return Set(a) * b; }

// yes in the lanes of m, else no.
Mask Choose(Mask m, Mask yes, Mask no) { return Or(And(m, yes), AndNot(no, m)); }

struct Point {
    V x, y;
};

struct Jacobian {
    V xx, xy, yx, yy;
};

// A Newton step capped at 0.1 per coordinate, as the engine caps it.
Point Capped(Point d) {
    const V largest = Max(Abs(d.x), Abs(d.y));
    const Mask capped = Greater(largest, Set(0.1));
    if (Any(capped)) {  // early steps only; saves a division after them
        const V scale = 0.1 / largest;
        d = {Select(capped, d.x * scale, d.x), Select(capped, d.y * scale, d.y)};
    }
    return d;
}

// K vectors of Newton runs under the engine's rules: a lane goes on while its error does not grow and
// its steps are not below 1e-8 in both coordinates (then it has converged). converged is the caller's.
template <int K>
struct NewtonRuns {
    V previous[K];
    Mask active[K];
    Mask* converged;
    // Of the current step: the residuals towards the targets, the Jacobians, the squared errors, the
    // determinants and the lanes that go on.
    Point r[K];
    Jacobian J[K];
    V e[K], det[K];
    Mask on[K];

    NewtonRuns(const Mask* start, Mask* convergedLanes) : converged(convergedLanes) {
        for (int k = 0; k < K; ++k) {
            previous[k] = Set(1e10);
            active[k] = start[k];
            converged[k] = NoLanes();
        }
    }

    // The current step's values at the estimates p towards targets t, by map.valueAndJacobian.
    template <class Map>
    void evaluate(const Map& map, const Point* t, const Point* p) {
        for (int k = 0; k < K; ++k) map.valueAndJacobian(p[k], &r[k], &J[k]);
        for (int k = 0; k < K; ++k) {
            r[k] = {t[k].x - r[k].x, t[k].y - r[k].y};
            e[k] = r[k].x * r[k].x + r[k].y * r[k].y;
            det[k] = J[k].xx * J[k].yy - J[k].xy * J[k].yx;
            on[k] = AndNot(active[k], Greater(e[k], previous[k]));
        }
    }

    // Takes the steps d in the lanes of on; returns whether any lane goes on.
    bool step(const Point* d, Point* p) {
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
        return Any(any);
    }
};

// The engine's step limit of its Newton inverse.
constexpr int kEngineSteps = 25;

// The polynomial of normalised points, written as the engine writes it.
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

    // Whether p lies before the fold (radial factor above 0, map moving outward), as the engine decides it.
    Mask inside(Point p) const {
        V R, ignored;
        const Point f = value(p, &R);
        const Point moved = value({1.0001 * p.x, 1.0001 * p.y}, &ignored);
        const V outward = (moved.x - f.x) * f.x + (moved.y - f.y) * f.y;
        return AndNot(GreaterEqual(outward, Set(0)), LessEqual(R, Set(0)));
    }

    // The engine's Newton inverse towards targets t from half of them, for the lanes of active, K vectors
    // at once (their steps are independent, which hides each step's latency). converged holds the lanes
    // that met the engine's convergence test, p the last estimates.
    template <int K>
    void invert(const Point* t, const Mask* active0, Point* p, Mask* converged) const {
        NewtonRuns<K> runs(active0, converged);
        for (int k = 0; k < K; ++k) p[k] = {0.5 * t[k].x, 0.5 * t[k].y};
        // Each stage runs over the K vectors before the next, so that independent work sits close together.
        for (int step = 0; step < kEngineSteps; ++step) {
            runs.evaluate(*this, t, p);
            Point d[K];
            for (int k = 0; k < K; ++k) {
                const Jacobian& J = runs.J[k];
                const Mask flat = Less(Max(Max(Abs(J.xx), Abs(J.xy)), Max(Abs(J.yx), Abs(J.yy))), Set(1e-8));
                runs.converged[k] = Or(runs.converged[k], And(runs.on[k], flat));
                runs.on[k] = AndNot(runs.on[k], Or(flat, Equal(runs.det[k], Set(0))));
                const Point r = runs.r[k];
                d[k] = Capped(
                    {(J.yy * r.x - J.xy * r.y) / runs.det[k], (J.xx * r.y - J.yx * r.x) / runs.det[k]});
            }
            if (!runs.step(d, p)) break;
        }
    }
};

// The same polynomial with its terms gathered: X = u·R + A·(3u² + v²) + B·2uv, Y = v·R + B·(3v² + u²) + A·2uv
// with R = 1 + a0·r² + a3·r⁴, A = a1 + a4·r², B = a2 + a5·r². Equal to the engine's value to rounding, in
// about half the operations.
struct GatheredRadial4 {
    // The coefficients in every lane, set once, so that the steps do not broadcast them again.
    V a0, a1, a2, a3, a4, a5, twoA3;

    explicit GatheredRadial4(const double* a)
        : a0(Set(a[0])),
          a1(Set(a[1])),
          a2(Set(a[2])),
          a3(Set(a[3])),
          a4(Set(a[4])),
          a5(Set(a[5])),
          twoA3(Set(2 * a[3])) {}

    // The terms both forms share.
    struct Terms {
        V u, v, uu, vv, r2, R, A, B, s, t, w;
    };

    Terms terms(const Point& p) const {
        Terms m;
        m.u = p.x, m.v = p.y, m.uu = m.u * m.u, m.vv = m.v * m.v, m.r2 = m.uu + m.vv;
        m.R = (m.r2 * a3 + a0) * m.r2 + 1;
        m.A = m.r2 * a4 + a1, m.B = m.r2 * a5 + a2;
        m.s = 3 * m.uu + m.vv, m.t = 3 * m.vv + m.uu, m.w = 2 * (m.u * m.v);
        return m;
    }

    static Point value(const Terms& m) {
        return {m.u * m.R + (m.A * m.s + m.B * m.w), m.v * m.R + (m.B * m.t + m.A * m.w)};
    }

    Point value(const Point& p) const { return value(terms(p)); }

    void valueAndJacobian(Point p, Point* f, Jacobian* J) const {
        const Terms m = terms(p);
        *f = value(m);
        const V dR = m.r2 * twoA3 + a0;  // ∂R/∂r²
        const V qx = m.u * dR + (a4 * m.s + a5 * m.w), qy = m.v * dR + (a5 * m.t + a4 * m.w);
        const V u2 = m.u + m.u, v2 = m.v + m.v;
        *J = {u2 * qx + (6 * m.u * m.A + (v2 * m.B + m.R)), v2 * (qx + m.A) + u2 * m.B,
              u2 * (qy + m.B) + v2 * m.A, v2 * qy + (6 * m.v * m.B + (u2 * m.A + m.R))};
    }

    // Newton towards targets t from the starts in p, for the lanes of active, at most steps steps, with the
    // engine's tests: a lane stops when its error grows or its Jacobian is singular (not converged), or
    // after a step below 1e-8 in both coordinates (converged). K vectors at once, as Radial4::invert.
    template <int K>
    void newton(const Point* t, const Mask* active0, int steps, Point* p, Mask* converged) const {
        NewtonRuns<K> runs(active0, converged);
        for (int step = 0; step < steps; ++step) {
            runs.evaluate(*this, t, p);
            Point d[K];
            for (int k = 0; k < K; ++k) {
                const Jacobian& J = runs.J[k];
                const Point r = runs.r[k];
                runs.on[k] = AndNot(runs.on[k], Equal(runs.det[k], Set(0)));
                const V inverse = 1.0 / runs.det[k];
                d[k] = Capped({(J.yy * r.x - J.xy * r.y) * inverse, (J.xx * r.y - J.yx * r.x) * inverse});
            }
            if (!runs.step(d, p)) break;
        }
    }
};

// The polynomial along one row (v fixed) as polynomials in u, in even and odd parts in q = u²:
// X = X0 + X2·q + X4·q² + u·(X1 + X3·q + X5·q²), Y = Y0 + Y2·q + Y4·q² + u·(Y1 + Y3·q), and the radial
// factor R = R0 + R2·q + R4·q².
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

    Point value(V u, V q) const {
        const V even = (q * x4 + x2) * q + x0, odd = (q * x5 + x3) * q + x1;
        const V evenY = (q * y4 + y2) * q + y0, oddY = q * y3 + y1;
        return {u * odd + even, u * oddY + evenY};
    }

    V radial(V q) const { return (q * r4 + r2) * q + r0; }
};

}  // namespace
}  // namespace QuorvistaLib
