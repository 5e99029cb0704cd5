// The classic lens model (type 1): a radial polynomial in r², r³ and r⁴ with eccentricity (the weight of y²
// in r², possibly negative), an anamorphic squeeze at distance D, a centre offset and an optional focal-
// relative radius.

#include <algorithm>
#include <cmath>

#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

void BuildInverse(Quinvert& inverse, double k2, double k3, double k4, double radius) {
    inverse.k2 = k2;
    inverse.k3 = k3;
    inverse.k4 = k4;
    inverse.FindMaxes(radius);
    inverse.polish = 1;
    inverse.BuildRemove(0);
}

}  // namespace

void SolverLensEngine::SetupClassic() {
    const SolverLensModel& m = model;
    negativeEccentricity = 0;
    const bool hasTerms = m.k != 0 || m.cubic != 0 || m.quartic != 0;
    if (m.eccentricity >= 0 || !hasTerms) {
        BuildInverse(positiveInverse, m.k, m.cubic, m.quartic,
                     std::sqrt(aspect * aspect + std::max(0.0, m.eccentricity)));
        return;
    }
    // Negative eccentricity: r² changes sign along y, and each sign has its own inverse (without the cubic
    // term, which has no real value for r² < 0).
    negativeEccentricity = 1;
    BuildInverse(positiveInverse, m.k, 0, m.quartic, aspect);
    BuildInverse(negativeInverse, -m.k, 0, m.quartic, std::sqrt(-m.eccentricity));
}

QvPoint SolverLensEngine::PerspLensApply(QvPoint p, double c, int* inside) const {
    const SolverLensModel& m = model;
    if (identity) {
        if (inside) *inside = 1;
        return p;
    }
    const double aspect2 = aspect * aspect;
    if (simple) {
        double d = aspect2 * p.x * p.x + p.y * p.y;
        if (m.focalRelative) d = d / (c * c);
        const double g = m.k * d + 1;
        // Beyond the fold 1 + 3·k·r² changes sign.
        if (inside) *inside = g < 2.0 / 3 && m.k < 0 ? 0 : 1;
        return {p.x * g + m.centerX, p.y * g + m.centerY};
    }
    double y = p.y;
    if (m.squeeze != 1) y = p.y * m.anamorphicDistance / (m.squeeze * (m.anamorphicDistance - c) + c);
    double f = aspect2 * p.x * p.x + y * (m.eccentricity * y);
    if (m.focalRelative) f = f / (c * c);
    double g;
    int in;
    if (negativeEccentricity && f < 0) {
        const double fn = -f;
        in = fn <= negativeInverse.rFold2;
        g = (fn * m.quartic - m.k) * fn;
    } else {
        const Quinvert& q = positiveInverse;
        in = f <= q.rFold2;
        g = q.k3 != 0 ? (q.k4 * f + q.k3 * std::sqrt(f) + q.k2) * f : (q.k4 * f + q.k2) * f;
    }
    if (inside) *inside = in;
    return {p.x * (g + 1) + m.centerX, y * (g + 1) + m.centerY};
}

QvPoint SolverLensEngine::PerspLensRemove(QvPoint p, double c, int* inside) const {
    const SolverLensModel& m = model;
    if (inside) *inside = 1;
    if (identity) return p;
    const QvPoint q{p.x - m.centerX, p.y - m.centerY};
    const double aspect2 = aspect * aspect;
    if (simple) {
        if (m.k == 0) return q;
        double h = std::sqrt(aspect2 * q.x * q.x + q.y * q.y);
        if (m.focalRelative) h = h / c;
        if (h == 0) return q;
        if (m.k < 0) {
            // At or beyond 0.99 of the fold's distorted radius the point goes to the fold radius.
            const double lf = std::sqrt(-1 / (3 * m.k));
            if (h >= lf * (m.k * lf * lf + 1) * 0.99) return {q.x * (lf / h), q.y * (lf / h)};
        }
        double l = h;
        for (int it = 0; it < 20; ++it) {
            const double k2 = m.k * l * l;
            const double e = h - (k2 + 1) * l;
            if (std::fabs(e) < 1e-10) break;
            l = l + e / (3 * k2 + 1);
        }
        return {q.x * (l / h), q.y * (l / h)};
    }
    double h2 = aspect2 * q.x * q.x + m.eccentricity * q.y * q.y;
    if (m.focalRelative) h2 = h2 / (c * c);
    if (h2 == 0) return q;
    // Without the negative branch a negative r² only arises when the lens has no radial terms: factor 1.
    double factor = 1;
    if (h2 > 0)
        positiveInverse.RadialRemove(std::sqrt(h2), &factor);
    else if (negativeEccentricity)
        negativeInverse.RadialRemove(std::sqrt(-h2), &factor);
    QvPoint r{q.x * factor, q.y * factor};
    if (m.squeeze != 1) r.y *= (m.squeeze * (m.anamorphicDistance - c) + c) / m.anamorphicDistance;
    return r;
}

void SolverLensEngine::PerspEval(int, QvPoint, QvPoint&, double, MStrident<2, 2>&, Strident&) const {}
