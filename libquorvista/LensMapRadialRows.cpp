// Source positions of lens maps of the radial 4th-order lenses (types 2 and 6) and of maps whose engine is
// the identity, four pixels at a time in AVX doubles. Every lane computes as the engine's scalar routines
// do (the same polynomial and Jacobian, operation for operation, without fused multiply-add).
//
// The Newton inverse is the cost of a map. The engine starts every point at half its target; here each
// pixel starts from the solutions of the pixels before it in its row (the last one, a line through two,
// a parabola through three) and keeps the engine's stopping rules. From that start one step nearly
// always meets the engine's convergence test, where the engine needs five or six, and lands on the same
// root to double precision, so the stored float positions agree to their last bit or so. A pixel whose
// predicted start does not converge within three steps, or whose predecessor did not converge, takes the
// engine's own iteration from half its target, so pixels near a fold get the engine's verdict.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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
// Masks are whole lanes of ones or zeros.
V4 Select(Mask m, V4 yes, V4 no) { return {_mm256_or_pd(_mm256_and_pd(m, yes.v), _mm256_andnot_pd(m, no.v))}; }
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

    // The value (as value) and the Jacobian in one pass.
    void valueAndJacobian(P4 p, P4* f, J4* J) const {
        const V4 u = p.x, v = p.y;
        const V4 r2 = u * u + v * v;
        const V4 R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        const V4 dR = 2 * a[3] * r2 + a[0];
        const V4 tx = a[4] * (2 * u * u + r2) + a[5] * (2 * u * v);
        const V4 ty = a[5] * (2 * v * v + r2) + a[4] * (2 * u * v);
        *f = {u * R + a[1] * (2 * u * u + r2) + a[2] * (2 * u * v) + r2 * tx,
              v * R + a[2] * (2 * v * v + r2) + a[1] * (2 * u * v) + r2 * ty};
        *J = {R + u * dR * 2 * u + a[1] * 6 * u + a[2] * 2 * v + 2 * u * tx + r2 * (a[4] * 6 * u + a[5] * 2 * v),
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

    // The engine's two-dimensional Newton iteration towards targets t from start, for the lanes in
    // active0, at most steps steps, K vectors at once (their steps are independent, which hides each
    // step's latency). converged holds the lanes that met the convergence test, p their estimates.
    template <int K>
    void iterate(const P4* t, const P4* start, const Mask* active0, int steps, P4* p, Mask* converged) const {
        V4 previous[K];
        Mask active[K];
        for (int k = 0; k < K; ++k) {
            p[k] = start[k];
            previous[k] = Set(1e10);
            active[k] = active0[k];
            converged[k] = _mm256_setzero_pd();
        }
        // Each stage runs over the K vectors before the next, so that independent work sits close together.
        for (int step = 0; step < steps; ++step) {
            P4 f[K], d[K];
            J4 J[K];
            V4 e[K], det[K], largest[K];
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
                d[k] = {(J[k].yy * f[k].x - J[k].xy * f[k].y) / det[k], (J[k].xx * f[k].y - J[k].yx * f[k].x) / det[k]};
                largest[k] = Max(Abs(d[k].x), Abs(d[k].y));
            }
            for (int k = 0; k < K; ++k) {
                const Mask capped = Greater(largest[k], Set(0.1));
                if (Any(capped)) {  // rare from a predicted start; saves a division there
                    const V4 scale = 0.1 / largest[k];
                    d[k] = {Select(capped, d[k].x * scale, d[k].x), Select(capped, d[k].y * scale, d[k].y)};
                }
            }
            Mask any = _mm256_setzero_pd();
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
    const V4 yv = Set(double(y));
    const Mask all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));

    // Four columns (offsets from x0) to the lens input: lensApply for the remove workflows, lensRemove
    // for the apply ones (type 2 removes and type 6 applies by the Newton inverse; the other directions
    // are the polynomial itself).
    const V4 vy = remove ? (yv * axisY_.removeScale + axisY_.removeOffset) * invZoom_
                         : yv * axisY_.applyScale + axisY_.applyOffset;
    const V4 ny = e.identity ? vy : remove ? e.toNormY * vy : e.toNormY * (vy - Set(a[7]));
    const auto input = [&](V4 columns) {
        const V4 x = columns + double(x0);
        const V4 vx = remove ? (x * axisX_.removeScale + axisX_.removeOffset) * invZoom_
                             : x * axisX_.applyScale + axisX_.applyOffset;
        if (e.identity) return P4{vx, ny};
        return P4{remove ? e.toNormX * vx : e.toNormX * (vx - Set(a[6])), ny};
    };
    // The lens output of the first lanes to the source positions of their columns; NaN where ok is clear.
    const auto store = [&](P4 f, Mask ok, const int64_t* c, int lanes) {
        if (!e.identity)
            f = remove ? P4{e.fromNormX * f.x + a[6], e.fromNormY * f.y + a[7]} : P4{e.fromNormX * f.x, e.fromNormY * f.y};
        const P4 s = remove ? P4{f.x * axisX_.half + axisX_.centre, f.y * axisY_.half + axisY_.centre}
                            : P4{f.x * zoom_ * axisX_.outputScale + axisX_.outputOffset,
                                 f.y * zoom_ * axisY_.outputScale + axisY_.outputOffset};
        const __m128 okLo = _mm_castpd_ps(_mm256_castpd256_pd128(ok));
        const __m128 okHi = _mm_castpd_ps(_mm256_extractf128_pd(ok, 1));
        const __m128 has = _mm_shuffle_ps(okLo, okHi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 none = _mm_andnot_ps(has, _mm_set1_ps(std::numeric_limits<float>::quiet_NaN()));
        const __m128 fx = _mm_or_ps(_mm_and_ps(has, _mm256_cvtpd_ps(s.x.v)), none);
        const __m128 fy = _mm_or_ps(_mm_and_ps(has, _mm256_cvtpd_ps(s.y.v)), none);
        alignas(16) float pairs[8];
        _mm_store_ps(pairs, _mm_unpacklo_ps(fx, fy));
        _mm_store_ps(pairs + 4, _mm_unpackhi_ps(fx, fy));
        for (int l = 0; l < lanes; ++l) std::memcpy(out + 2 * c[l], pairs + 2 * l, 2 * sizeof(float));
    };

    if (e.identity || polynomial) {
        for (int i = 0; i < count; i += 4) {
            const int64_t columns[4] = {i, i + 1, i + 2, i + 3};
            const P4 n = input(V4{_mm256_setr_pd(0, 1, 2, 3)} + double(i));
            Mask ok = all;
            const P4 f = e.identity ? n : poly.explicitly(n, &ok);
            store(f, ok, columns, std::min(4, count - i));
        }
        return;
    }

    // The Newton inverse: the row is cut into one run of neighbouring pixels per lane. Lane l holds
    // columns l * length + i; when the lanes overrun the row they write into a padded copy.
    constexpr int K = 4, kLanes = 4 * K;
    const int length = (count + kLanes - 1) / kLanes;
    std::vector<float> padded;
    float* const row = out;
    if (kLanes * length != count) {
        padded.resize(size_t(2) * kLanes * length);
        out = padded.data();
    }
    P4 h0[K], h1[K], h2[K];  // each lane's last three solutions, newest first
    Mask known0[K], known1[K], known2[K];
    for (int k = 0; k < K; ++k) known0[k] = known1[k] = known2[k] = _mm256_setzero_pd();
    V4 first[K];  // the first column of each lane's run
    for (int k = 0; k < K; ++k)
        first[k] = V4{_mm256_setr_pd(4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3)} * double(length);
    int64_t columns[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) columns[lane] = int64_t(lane) * length;
    for (int i = 0; i < length; ++i) {
        P4 t[K], start[K], half[K], p[K];
        Mask ok[K], retry[K];
        bool allThree = true;
        for (int k = 0; k < K; ++k) allThree = allThree && _mm256_movemask_pd(known2[k]) == 15 &&
                                                _mm256_movemask_pd(known1[k]) == 15 && _mm256_movemask_pd(known0[k]) == 15;
        for (int k = 0; k < K; ++k) {
            t[k] = input(first[k] + double(i));
            half[k] = {0.5 * t[k].x, 0.5 * t[k].y};
            const P4 parabola{3 * h0[k].x - 3 * h1[k].x + h2[k].x, 3 * h0[k].y - 3 * h1[k].y + h2[k].y};
            if (allThree) {  // the usual case once the runs are under way
                start[k] = parabola;
                continue;
            }
            const Mask two = And(known0[k], known1[k]), three = And(two, known2[k]);
            const auto predict = [&](V4 curve, V4 a0, V4 a1, V4 fallback) {
                return Select(three, curve, Select(two, 2 * a0 - a1, Select(known0[k], a0, fallback)));
            };
            start[k] = {predict(parabola.x, h0[k].x, h1[k].x, half[k].x), predict(parabola.y, h0[k].y, h1[k].y, half[k].y)};
        }
        poly.iterate<K>(t, start, known0, 3, p, ok);
        bool anyRetry = false;
        for (int k = 0; k < K; ++k) {
            retry[k] = AndNot(all, ok[k]);
            anyRetry = anyRetry || Any(retry[k]);
        }
        if (anyRetry) {
            P4 q[K];
            Mask okRetry[K];
            poly.iterate<K>(t, half, retry, 25, q, okRetry);
            for (int k = 0; k < K; ++k) {
                p[k] = {Select(retry[k], q[k].x, p[k].x), Select(retry[k], q[k].y, p[k].y)};
                ok[k] = Or(ok[k], okRetry[k]);
            }
        }
        for (int k = 0; k < K; ++k) {
            h2[k] = h1[k];
            h1[k] = h0[k];
            h0[k] = p[k];
            known2[k] = known1[k];
            known1[k] = known0[k];
            known0[k] = ok[k];
            store(p[k], ok[k], columns + 4 * k, 4);
        }
        for (int64_t& c : columns) ++c;
    }
    if (out != row) std::copy(out, out + 2 * size_t(count), row);
}

}  // namespace QuorvistaLib
