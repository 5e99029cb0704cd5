// Radial-with-squash lens model (type 4): a radial factor in ρ² = U² + p3·V² with terms in ρ², ρ³ and ρ⁴, a
// y scale p4 on the undistorted side and the centre offset (p5, p6). It evaluates the polynomial when
// applying and inverts it when removing.

#include <cmath>

#include "Mave/Main/lens/LensNewton.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

// Maps a normalised point (U, V) to (U·f, V·f). It only borrows the coefficient array, which must
// outlive it.
struct SquashMap {
    const double* p;

    // The factor f at (U, V), its derivative in ρ², and ρ (0 when ρ² ≤ 0).
    void Factor(QvPoint q, double* f, double* df, double* rho2, double* rho) const {
        const double r2 = q.x * q.x + p[3] * q.y * q.y;
        double value = 1 + p[0] * r2 + p[2] * r2 * r2;
        double slope = p[0] + 2 * p[2] * r2;
        const double r = r2 > 0 ? std::sqrt(r2) : 0;
        // A negative p3 can make ρ² negative, so the root is guarded. The slope term is the
        // derivative of p1·(ρ²)^1.5 with respect to ρ².
        if (p[1] != 0 && r2 > 0) {
            value += p[1] * r2 * r;
            slope += 1.5 * p[1] * r;
        }
        *f = value;
        *df = slope;
        *rho2 = r2;
        *rho = r;
    }

    // Product rule with ∂ρ²/∂U = 2U and ∂ρ²/∂V = 2·p3·V.
    Jac2 Jacobian(QvPoint q, double f, double df) const {
        return {f + q.x * df * 2 * q.x, q.x * df * 2 * p[3] * q.y, q.y * df * 2 * q.x,
                f + q.y * df * 2 * p[3] * q.y};
    }

    void operator()(QvPoint q, QvPoint* value, Jac2* jacobian) const {
        double f, df, r2, r;
        Factor(q, &f, &df, &r2, &r);
        *value = {q.x * f, q.y * f};
        *jacobian = Jacobian(q, f, df);
    }

    // f must not be null, because the result is computed from it.
    QvPoint Value(QvPoint q, double* f) const {
        double df, r2, r;
        Factor(q, f, &df, &r2, &r);
        return {q.x * *f, q.y * *f};
    }
};

}  // namespace

QvPoint SolverLensEngine::ModernLensApply(QvPoint p, double, int* inside) const {
    const double* a = model.adv;
    const SquashMap map{a};
    // a[4] must not be 0. With a[0] = 0.1, a[3] = 1, a[4] = 2, the other coefficients 0 and a
    // normalised point (1, 2), q is (1, 1), ρ² is 2 and f is 1.2.
    const QvPoint q{toNormX * p.x, toNormY * p.y / a[4]};
    double f;
    const QvPoint d = map.Value(q, &f);
    if (inside) {
        double moved;
        *inside = f <= 0 ? 0 : OutwardProbe(d, map.Value({kProbeScale * q.x, kProbeScale * q.y}, &moved));
    }
    return {fromNormX * q.x * f + a[5], fromNormY * q.y * f + a[6]};
}

QvPoint SolverLensEngine::ModernLensRemove(QvPoint p, double, int* inside) const {
    const double* a = model.adv;
    QvPoint q;
    // Undoes apply in reverse: the offset comes off first, the y scale goes back on last.
    const int ok = InvertLensMap(SquashMap{a}, {toNormX * (p.x - a[5]), toNormY * (p.y - a[6])}, false, &q);
    if (inside) *inside = ok;
    return {fromNormX * q.x, fromNormY * q.y * a[4]};
}

void SolverLensEngine::ModernEval(int, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J,
                                  Strident& P) const {
    const double* a = model.adv;
    out = ModernLensApply(p, c, nullptr);
    const SquashMap map{a};
    const QvPoint q{toNormX * p.x, toNormY * p.y / a[4]};
    double f, df, r2, r;
    map.Factor(q, &f, &df, &r2, &r);
    const Jac2 toResult = Mul(Diag(fromNormX, fromNormY), map.Jacobian(q, f, df));  // ∂result/∂(U, V)
    Store(J, Mul(toResult, Diag(toNormX, toNormY / a[4])));
    // ∂out/∂f; the first three columns multiply it by ρ², ρ³ and ρ⁴.
    const QvPoint s{fromNormX * q.x, fromNormY * q.y};
    StoreColumn(P, 0, {r2 * s.x, r2 * s.y});
    StoreColumn(P, 1, {r2 * r * s.x, r2 * r * s.y});
    StoreColumn(P, 2, {r2 * r2 * s.x, r2 * r2 * s.y});
    // The factor's slope in ρ² times ∂ρ²/∂p3 = V².
    const double eccentricity = (a[0] + 1.5 * a[1] * r + 2 * a[2] * r2) * q.y * q.y;
    StoreColumn(P, 3, {eccentricity * s.x, eccentricity * s.y});
    // V is proportional to 1/a[4], so ∂V/∂a[4] = -V/a[4], carried through the V column of
    // toResult.
    StoreColumn(P, 4, {-(q.y / a[4]) * toResult.xy, -(q.y / a[4]) * toResult.yy});
    StoreColumn(P, 5, {1, 0});
    StoreColumn(P, 6, {0, 1});
}
