// Radial 4th-order lens models: type 2 evaluates the polynomial when applying and inverts it when removing;
// type 6 ("Std.") the other way round. Coefficients: a0 radial r², a1 and a2 tangential, a3 radial r⁴, a4
// and a5 tangential times r², a6 and a7 the centre offset, always on the distorted side in image coordinates.

#include "Mave/Main/lens/LensNewton.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

// The polynomial map of normalised points, with its radial factor R and its Jacobian.
struct Radial4Map {
    const double* a;

    QvPoint Value(QvPoint p, double* radial) const {
        const double u = p.x, v = p.y;
        const double r2 = u * u + v * v;
        const double R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        if (radial) *radial = R;
        return {u * R + a[1] * (2 * u * u + r2) + a[2] * (2 * u * v) +
                    r2 * (a[4] * (2 * u * u + r2) + a[5] * (2 * u * v)),
                v * R + a[2] * (2 * v * v + r2) + a[1] * (2 * u * v) +
                    r2 * (a[5] * (2 * v * v + r2) + a[4] * (2 * u * v))};
    }

    Jac2 Jacobian(QvPoint p) const {
        QvPoint value;
        Jac2 jacobian;
        (*this)(p, &value, &jacobian);
        return jacobian;
    }

    // The value (as Value) and the Jacobian in one pass.
    void operator()(QvPoint p, QvPoint* value, Jac2* jacobian) const {
        const double u = p.x, v = p.y;
        const double r2 = u * u + v * v;
        const double R = a[3] * r2 * r2 + (a[0] * r2 + 1);
        const double dR = 2 * a[3] * r2 + a[0];  // ∂R/∂r²
        const double tx = a[4] * (2 * u * u + r2) + a[5] * (2 * u * v);
        const double ty = a[5] * (2 * v * v + r2) + a[4] * (2 * u * v);
        *value = {u * R + a[1] * (2 * u * u + r2) + a[2] * (2 * u * v) + r2 * tx,
                  v * R + a[2] * (2 * v * v + r2) + a[1] * (2 * u * v) + r2 * ty};
        *jacobian = {
            R + u * dR * 2 * u + a[1] * 6 * u + a[2] * 2 * v + 2 * u * tx +
                r2 * (a[4] * 6 * u + a[5] * 2 * v),
            u * dR * 2 * v + a[1] * 2 * v + a[2] * 2 * u + 2 * v * tx + r2 * (a[4] * 2 * v + a[5] * 2 * u),
            v * dR * 2 * u + a[2] * 2 * u + a[1] * 2 * v + 2 * u * ty + r2 * (a[5] * 2 * u + a[4] * 2 * v),
            R + v * dR * 2 * v + a[2] * 6 * v + a[1] * 2 * u + 2 * v * ty +
                r2 * (a[5] * 6 * v + a[4] * 2 * u)};
    }

    // 0 beyond the fold: a radial factor ≤ 0, or the map no longer moving outward.
    int Inside(QvPoint p, QvPoint f, double R) const {
        if (R <= 0) return 0;
        return OutwardProbe(f, Value({kProbeScale * p.x, kProbeScale * p.y}, nullptr));
    }

    // ∂F/∂a0 … ∂F/∂a5 at p.
    void Partials(QvPoint p, QvPoint* d) const {
        const double u = p.x, v = p.y;
        const double r2 = u * u + v * v;
        d[0] = {u * r2, v * r2};
        d[1] = {2 * u * u + r2, 2 * u * v};
        d[2] = {2 * u * v, 2 * v * v + r2};
        d[3] = {u * r2 * r2, v * r2 * r2};
        d[4] = {r2 * (2 * u * u + r2), r2 * 2 * u * v};
        d[5] = {r2 * 2 * u * v, r2 * (2 * v * v + r2)};
    }
};

}  // namespace

QvPoint SolverLensEngine::Rad4thLensApply(QvPoint p, double, int* inside) const {
    const double* a = model.adv;
    const Radial4Map map{a};
    const QvPoint n{toNormX * p.x, toNormY * p.y};
    double R;
    const QvPoint f = map.Value(n, &R);
    if (inside) *inside = map.Inside(n, f, R);
    return {fromNormX * f.x + a[6], fromNormY * f.y + a[7]};
}

QvPoint SolverLensEngine::Rad4thLensRemove(QvPoint p, double, int* inside) const {
    const double* a = model.adv;
    QvPoint n;
    const int ok = InvertLensMap(Radial4Map{a}, {toNormX * (p.x - a[6]), toNormY * (p.y - a[7])}, false, &n);
    if (inside) *inside = ok;
    return {fromNormX * n.x, fromNormY * n.y};
}

void SolverLensEngine::Rad4thEval(int, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J,
                                  Strident& P) const {
    out = Rad4thLensApply(p, c, nullptr);
    const Radial4Map map{model.adv};
    const QvPoint n{toNormX * p.x, toNormY * p.y};
    const Jac2 G = map.Jacobian(n);
    Store(J, {G.xx, fromNormX * toNormY * G.xy, fromNormY * toNormX * G.yx, G.yy});
    QvPoint d[6];
    map.Partials(n, d);
    for (int k = 0; k < 6; ++k) StoreColumn(P, k, {fromNormX * d[k].x, fromNormY * d[k].y});
    StoreColumn(P, 6, {1, 0});
    StoreColumn(P, 7, {0, 1});
}

QvPoint SolverLensEngine::Rad4GLensRemove(QvPoint p, double, int* inside) const {
    const double* a = model.adv;
    const Radial4Map map{a};
    const QvPoint g{toNormX * (p.x - a[6]), toNormY * (p.y - a[7])};
    double R;
    const QvPoint f = map.Value(g, &R);
    if (inside) *inside = map.Inside(g, f, R);
    return {fromNormX * f.x, fromNormY * f.y};
}

QvPoint SolverLensEngine::Rad4GLensApply(QvPoint p, double, int* inside) const {
    const double* a = model.adv;
    QvPoint n;
    const int ok = InvertLensMap(Radial4Map{a}, {toNormX * p.x, toNormY * p.y}, false, &n);
    if (inside) *inside = ok;
    return {fromNormX * n.x + a[6], fromNormY * n.y + a[7]};
}

void SolverLensEngine::Rad4GEval(int, QvPoint p, QvPoint& out, double, MStrident<2, 2>& J,
                                 Strident& P) const {
    const double* a = model.adv;
    const Radial4Map map{a};
    QvPoint n;
    InvertLensMap(map, {toNormX * p.x, toNormY * p.y}, true, &n);
    out = {fromNormX * n.x + a[6], fromNormY * n.y + a[7]};
    // Implicit-function rule through the inverse Jacobian at the solution.
    const Jac2 Gi = Inverse(map.Jacobian(n));
    const Jac2 from = Diag(fromNormX, fromNormY);
    Store(J, Mul(Mul(from, Gi), Diag(toNormX, toNormY)));
    const Jac2 back = Mul(from, Gi);
    QvPoint d[6];
    map.Partials(n, d);
    for (int k = 0; k < 6; ++k) {
        const QvPoint col = MulVec(back, d[k]);
        StoreColumn(P, k, {-col.x, -col.y});
    }
    StoreColumn(P, 6, {1, 0});
    StoreColumn(P, 7, {0, 1});
}
