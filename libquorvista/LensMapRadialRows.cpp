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

    // The two-dimensional Newton inverse, lane by lane as the engine's routine form takes it, for K
    // vectors at once: their steps are independent, which hides the latency of each step.
    template <int K>
    void inverse(const P4* t, P4* p, Mask* converged) const {
        V4 previous[K];
        Mask active[K];
        for (int k = 0; k < K; ++k) {
            p[k] = {0.5 * t[k].x, 0.5 * t[k].y};
            previous[k] = Set(1e10);
            active[k] = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            converged[k] = _mm256_setzero_pd();
        }
        for (int step = 0; step < 25; ++step) {
            Mask any = _mm256_setzero_pd();
            for (int k = 0; k < K; ++k) {
                V4 ignored;
                const P4 f = value(p[k], &ignored);
                const J4 J = jacobian(p[k]);
                const V4 rx = t[k].x - f.x, ry = t[k].y - f.y;
                const V4 e = rx * rx + ry * ry;
                Mask on = AndNot(active[k], Greater(e, previous[k]));
                const Mask flat = Less(Max(Max(Abs(J.xx), Abs(J.xy)), Max(Abs(J.yx), Abs(J.yy))), Set(1e-8));
                Mask ok = Or(converged[k], And(on, flat));
                on = AndNot(on, flat);
                const V4 det = J.xx * J.yy - J.xy * J.yx;
                on = AndNot(on, Equal(det, Set(0)));
                V4 dx = (J.yy * rx - J.xy * ry) / det, dy = (J.xx * ry - J.yx * rx) / det;
                const V4 largest = Max(Abs(dx), Abs(dy));
                const Mask capped = Greater(largest, Set(0.1));
                const V4 scale = 0.1 / largest;
                dx = Select(capped, dx * scale, dx);
                dy = Select(capped, dy * scale, dy);
                const Mask small = And(Less(Abs(dx), Set(1e-8)), Less(Abs(dy), Set(1e-8)));
                p[k].x = Select(on, p[k].x + dx, p[k].x);
                p[k].y = Select(on, p[k].y + dy, p[k].y);
                converged[k] = Or(ok, And(on, small));
                active[k] = AndNot(on, small);
                previous[k] = Select(active[k], e, previous[k]);
                any = Or(any, active[k]);
            }
            if (!Any(any)) break;
        }
    }
};

}  // namespace

bool LensMapImpl::hasWideRows() const {
    return engine_.identity || engine_.model.type == kLensRadial4 || engine_.model.type == kLensStdRadial4;
}

void LensMapImpl::computeWideRow(int y, int x0, int count, float* out) const {
    constexpr int K = 4;  // vectors in flight
    const SolverLensEngine& e = engine_;
    const double* a = e.model.adv;
    const Radial4 poly{a};
    const bool remove = isRemove();
    const bool polynomial = remove == (e.model.type == kLensRadial4);  // else the Newton inverse
    const float none = std::numeric_limits<float>::quiet_NaN();
    const V4 yv = Set(double(y));
    for (int i = 0; i < count; i += 4 * K) {
        P4 p[K], n[K], f[K];
        Mask inside[K];
        for (int k = 0; k < K; ++k) {
            const V4 x = V4{_mm256_setr_pd(0, 1, 2, 3)} + double(x0 + i + 4 * k);
            if (remove)
                p[k] = {(x * axisX_.removeScale + axisX_.removeOffset) * invZoom_,
                        (yv * axisY_.removeScale + axisY_.removeOffset) * invZoom_};
            else
                p[k] = {x * axisX_.applyScale + axisX_.applyOffset, yv * axisY_.applyScale + axisY_.applyOffset};
            inside[k] = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            // lensApply for the remove workflows, lensRemove for the apply ones; type 2 removes and
            // type 6 applies by the Newton inverse, the other directions are the polynomial itself.
            n[k] = remove ? P4{e.toNormX * p[k].x, e.toNormY * p[k].y}
                          : P4{e.toNormX * (p[k].x - Set(a[6])), e.toNormY * (p[k].y - Set(a[7]))};
        }
        if (!e.identity) {
            if (polynomial)
                for (int k = 0; k < K; ++k) f[k] = poly.explicitly(n[k], &inside[k]);
            else
                poly.inverse<K>(n, f, inside);
            for (int k = 0; k < K; ++k)
                p[k] = remove ? P4{e.fromNormX * f[k].x + a[6], e.fromNormY * f[k].y + a[7]}
                              : P4{e.fromNormX * f[k].x, e.fromNormY * f[k].y};
        }
        for (int k = 0; k < K && i + 4 * k < count; ++k) {
            const P4 s = remove ? P4{p[k].x * axisX_.half + axisX_.centre, p[k].y * axisY_.half + axisY_.centre}
                                : P4{p[k].x * zoom_ * axisX_.outputScale + axisX_.outputOffset,
                                     p[k].y * zoom_ * axisY_.outputScale + axisY_.outputOffset};
            alignas(32) double sx[4], sy[4];
            _mm256_store_pd(sx, s.x.v);
            _mm256_store_pd(sy, s.y.v);
            const int valid = _mm256_movemask_pd(inside[k]);
            float* to = out + 2 * (i + 4 * k);
            for (int j = 0; j < std::min(4, count - i - 4 * k); ++j) {
                const bool has = valid >> j & 1;
                to[2 * j] = has ? float(sx[j]) : none;
                to[2 * j + 1] = has ? float(sy[j]) : none;
            }
        }
    }
}

}  // namespace QuorvistaLib
