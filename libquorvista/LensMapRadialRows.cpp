// Source positions of lens maps of the radial 4th-order lenses (types 2 and 6) and of maps whose engine is
// the identity, four pixels at a time in AVX doubles. Every lane takes exactly the steps of the engine's
// scalar routines (the same polynomial, Jacobian and Newton iteration, operation for operation, without
// fused multiply-add), so the positions equal those of LensMapImpl::sourcePosition; only the per-pixel
// lens evaluation, the real cost of a map, runs four times as wide.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "libquorvista/LensMap.h"

namespace QuorvistaLib {
namespace {

struct V4 {
    __m256d v;
};

V4 Set(double a) { return {_mm256_set1_pd(a)}; }
V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.v, b.v)}; }
V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
V4 operator*(V4 a, V4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
V4 operator/(V4 a, V4 b) { return {_mm256_div_pd(a.v, b.v)}; }
V4 operator+(V4 a, double b) { return a + Set(b); }
V4 operator/(double a, V4 b) { return Set(a) / b; }
V4 operator*(V4 a, double b) { return a * Set(b); }
V4 operator*(double a, V4 b) { return Set(a) * b; }
V4 Abs(V4 a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
// std::max(a, b): a unless b > a.
V4 Max(V4 a, V4 b) { return {_mm256_max_pd(b.v, a.v)}; }

using Mask = __m256d;
Mask Less(V4 a, V4 b) { return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ); }
Mask Greater(V4 a, V4 b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
Mask GreaterEqual(V4 a, V4 b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ); }
Mask Equal(V4 a, V4 b) { return _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ); }
Mask And(Mask a, Mask b) { return _mm256_and_pd(a, b); }
Mask AndNot(Mask a, Mask b) { return _mm256_andnot_pd(b, a); }  // a and not b
Mask Or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
V4 Select(Mask m, V4 yes, V4 no) { return {_mm256_blendv_pd(no.v, yes.v, m)}; }
bool Any(Mask m) { return _mm256_movemask_pd(m) != 0; }

struct P4 {
    V4 x, y;
};

struct J4 {
    V4 xx, xy, yx, yy;
};

// The radial 4th-order polynomial of normalised points, written as the engine writes it.
struct Radial4 {
    const double* a;

    P4 value(P4 p, V4* radial) const {
        const V4 u = p.x, v = p.y;
        const V4 r2 = u * u + v * v;
        const V4 R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        *radial = R;
        return {u * R + a[1] * (2 * u * u + r2) + a[2] * (2 * u * v) + r2 * (a[4] * (2 * u * u + r2) + a[5] * (2 * u * v)),
                v * R + a[2] * (2 * v * v + r2) + a[1] * (2 * u * v) + r2 * (a[5] * (2 * v * v + r2) + a[4] * (2 * u * v))};
    }

    J4 jacobian(P4 p) const {
        const V4 u = p.x, v = p.y;
        const V4 r2 = u * u + v * v;
        const V4 R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        const V4 dR = 2 * a[3] * r2 + a[0];
        const V4 tx = a[4] * (2 * u * u + r2) + a[5] * (2 * u * v);
        const V4 ty = a[5] * (2 * v * v + r2) + a[4] * (2 * u * v);
        return {R + u * dR * 2 * u + a[1] * 6 * u + a[2] * 2 * v + 2 * u * tx + r2 * (a[4] * 6 * u + a[5] * 2 * v),
                u * dR * 2 * v + a[1] * 2 * v + a[2] * 2 * u + 2 * v * tx + r2 * (a[4] * 2 * v + a[5] * 2 * u),
                v * dR * 2 * u + a[2] * 2 * u + a[1] * 2 * v + 2 * u * ty + r2 * (a[5] * 2 * u + a[4] * 2 * v),
                R + v * dR * 2 * v + a[2] * 6 * v + a[1] * 2 * u + 2 * v * ty + r2 * (a[5] * 6 * v + a[4] * 2 * u)};
    }

    // The polynomial at p and whether p lies before the fold (radial factor above 0, map moving outward).
    P4 explicitly(P4 p, Mask* inside) const {
        V4 R;
        const P4 f = value(p, &R);
        V4 ignored;
        const P4 moved = value({1.0001 * p.x, 1.0001 * p.y}, &ignored);
        const V4 outward = (moved.x - f.x) * f.x + (moved.y - f.y) * f.y;
        *inside = AndNot(GreaterEqual(outward, Set(0)), _mm256_cmp_pd(R.v, _mm256_setzero_pd(), _CMP_LE_OQ));
        return f;
    }

    // The two-dimensional Newton inverse, lane by lane as the engine's routine form takes it.
    P4 inverse(P4 t, Mask* converged) const {
        P4 p{0.5 * t.x, 0.5 * t.y};
        V4 previous = Set(1e10);
        Mask active = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        Mask ok = _mm256_setzero_pd();
        for (int step = 0; step < 25 && Any(active); ++step) {
            V4 ignored;
            const P4 f = value(p, &ignored);
            const J4 J = jacobian(p);
            const V4 rx = t.x - f.x, ry = t.y - f.y;
            const V4 e = rx * rx + ry * ry;
            active = AndNot(active, Greater(e, previous));
            const Mask flat = Less(Max(Max(Abs(J.xx), Abs(J.xy)), Max(Abs(J.yx), Abs(J.yy))), Set(1e-8));
            ok = Or(ok, And(active, flat));
            active = AndNot(active, flat);
            const V4 det = J.xx * J.yy - J.xy * J.yx;
            active = AndNot(active, Equal(det, Set(0)));
            V4 dx = (J.yy * rx - J.xy * ry) / det, dy = (J.xx * ry - J.yx * rx) / det;
            const V4 largest = Max(Abs(dx), Abs(dy));
            const Mask capped = Greater(largest, Set(0.1));
            const V4 k = 0.1 / largest;
            dx = Select(capped, dx * k, dx);
            dy = Select(capped, dy * k, dy);
            const Mask small = And(Less(Abs(dx), Set(1e-8)), Less(Abs(dy), Set(1e-8)));
            p.x = Select(active, p.x + dx, p.x);
            p.y = Select(active, p.y + dy, p.y);
            ok = Or(ok, And(active, small));
            active = AndNot(active, small);
            previous = Select(active, e, previous);
        }
        *converged = ok;
        return p;
    }
};

}  // namespace

bool LensMapImpl::hasWideRows() const {
    return engine_.identity || engine_.model.type == kLensRadial4 || engine_.model.type == kLensStdRadial4;
}

void LensMapImpl::computeWideRow(int y, int x0, int count, float* out) const {
    const SolverLensEngine& e = engine_;
    const double* a = e.model.adv;
    const Radial4 poly{a};
    const bool remove = isRemove();
    const bool polynomial = remove == (e.model.type == kLensRadial4);  // else the Newton inverse
    const V4 column0 = {_mm256_setr_pd(0, 1, 2, 3)};
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < count; i += 4, out += 8) {
        const V4 x = column0 + double(x0 + i);
        const V4 yv = Set(double(y));
        P4 p;
        Mask inside = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        if (remove) {
            p = {(x * axisX_.removeScale + axisX_.removeOffset) * invZoom_,
                 (yv * axisY_.removeScale + axisY_.removeOffset) * invZoom_};
        } else {
            p = {x * axisX_.applyScale + axisX_.applyOffset, yv * axisY_.applyScale + axisY_.applyOffset};
        }
        if (!e.identity) {
            if (remove) {  // lensApply
                const P4 n{e.toNormX * p.x, e.toNormY * p.y};
                const P4 f = polynomial ? poly.explicitly(n, &inside) : poly.inverse(n, &inside);
                p = {e.fromNormX * f.x + a[6], e.fromNormY * f.y + a[7]};
            } else {  // lensRemove
                const P4 n{e.toNormX * (p.x - Set(a[6])), e.toNormY * (p.y - Set(a[7]))};
                const P4 f = polynomial ? poly.explicitly(n, &inside) : poly.inverse(n, &inside);
                p = {e.fromNormX * f.x, e.fromNormY * f.y};
            }
        }
        P4 s;
        if (remove) {
            s = {p.x * axisX_.half + axisX_.centre, p.y * axisY_.half + axisY_.centre};
        } else {
            s = {p.x * zoom_ * axisX_.outputScale + axisX_.outputOffset,
                 p.y * zoom_ * axisY_.outputScale + axisY_.outputOffset};
        }
        alignas(32) double sx[4], sy[4];
        _mm256_store_pd(sx, s.x.v);
        _mm256_store_pd(sy, s.y.v);
        const int valid = _mm256_movemask_pd(inside);
        for (int k = 0; k < std::min(4, count - i); ++k) {
            const bool has = valid >> k & 1;
            out[2 * k] = has ? float(sx[k]) : none;
            out[2 * k + 1] = has ? float(sy[k]) : none;
        }
    }
}

}  // namespace QuorvistaLib
