#pragma once
// The row kernels of the radial 4th-order lens maps, kLanes columns at a time in double lanes; internal to
// the lens map. Each including file first includes the lanes it is compiled for (RadialLanes256.h in AVX,
// RadialLanes512.h in AVX-512): everything here has internal linkage, so each keeps its own build of it.
//
// Every lane does the engine's own operations in the engine's order: no fused multiply-add, no terms
// gathered, the Newton inverse from the engine's start with the engine's stopping rules. Each position is
// then the scalar path's to the bit, whatever the processor, so that machines of a render farm make the
// same frames.

#include <cstring>

#include "libquorvista/RadialRows.h"

namespace QuorvistaLib {
namespace {

V operator+(V a, double b) { return a + Set(b); }
V operator-(V a, double b) { return a - Set(b); }
V operator/(double a, V b) { return Set(a) / b; }
V operator*(V a, double b) { return a * Set(b); }
V operator*(double a, V b) { return Set(a) * b; }

struct Point {
    V x, y;
};

struct Jacobian {
    V xx, xy, yx, yy;
};

// The engine's step limit of its Newton inverse.
constexpr int kEngineSteps = 25;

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

    // The engine's Newton inverse towards targets t from half of them, K vectors at once (their steps are
    // independent, which hides each step's latency). converged holds the lanes that met the convergence
    // test, p the last estimates.
    template <int K>
    void invert(const Point* t, Point* p, Mask* converged) const {
        V previous[K];
        Mask active[K];
        for (int k = 0; k < K; ++k) {
            p[k] = {0.5 * t[k].x, 0.5 * t[k].y};
            previous[k] = Set(1e10);
            active[k] = AllLanes();
            converged[k] = NoLanes();
        }
        // Each stage runs over the K vectors before the next, so that independent work sits close together.
        for (int step = 0; step < kEngineSteps; ++step) {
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
                if (Any(capped)) {  // early steps only; saves a division after them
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

// The lens inputs of columns i .. i + kLanes - 1 and of the row, and the source positions of lens outputs,
// through the steps of RowAxis.
V LensInput(const RowAxis& a, V pixel) {
    return a.toNorm * ((pixel * a.scale + a.offset) * a.zoom - a.centre);
}

Point LensInputs(const RowMap& m, int i) {
    return {LensInput(m.x, Set(double(m.x0 + i)) + LaneIndex()), LensInput(m.y, Set(double(m.row)))};
}

V SourcePosition(const RowAxis& a, V f) {
    return (a.fromNorm * f + a.shift) * a.outZoom * a.outScale + a.outOffset;
}

// Stores the source positions of the lens outputs f of columns i .. i + kLanes - 1 (NaN where ok is
// clear); only those below count.
inline void Store(const RowMap& m, Point f, Mask ok, int i, int count, float* out) {
    const V x = SourcePosition(m.x, f.x), y = SourcePosition(m.y, f.y);
    if (i + kLanes <= count) return StorePairs(x, y, ok, out + 2 * i);
    float pairs[2 * kLanes];
    StorePairs(x, y, ok, pairs);
    std::memcpy(out + 2 * i, pairs, sizeof(float) * 2 * (count - i));
}

// Rows whose lens output is the input itself, or the explicit polynomial.
void IdentityRow(const RowMap& m, int count, float* out) {
    for (int i = 0; i < count; i += kLanes) Store(m, LensInputs(m, i), AllLanes(), i, count, out);
}

void ExplicitRow(const Radial4& poly, const RowMap& m, int count, float* out) {
    for (int i = 0; i < count; i += kLanes) {
        Mask ok;
        const Point f = poly.explicitly(LensInputs(m, i), &ok);
        Store(m, f, ok, i, count, out);
    }
}

// The Newton inverse of K vectors of columns from i; only columns below count are stored.
template <int K>
void NewtonVectors(const Radial4& poly, const RowMap& m, int i, int count, float* out) {
    Point t[K], p[K];
    Mask ok[K];
    for (int k = 0; k < K; ++k) t[k] = LensInputs(m, i + k * kLanes);
    poly.invert<K>(t, p, ok);
    for (int k = 0; k < K; ++k) Store(m, p[k], ok[k], i + k * kLanes, count, out);
}

// Vectors side by side in the Newton inverse: of one to four, four was the fastest in the warp benchmark's
// map building, in AVX and in AVX-512 alike.
constexpr int kNewtonVectors = 4;

void NewtonRow(const Radial4& poly, const RowMap& m, int count, float* out) {
    int i = 0;
    for (; i + kNewtonVectors * kLanes <= count; i += kNewtonVectors * kLanes)
        NewtonVectors<kNewtonVectors>(poly, m, i, count, out);
    for (; i < count; i += kLanes) NewtonVectors<1>(poly, m, i, count, out);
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
