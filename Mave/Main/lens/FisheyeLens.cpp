// Fisheye lens models (types 9 to 12): the undistorted side is a perspective image with focal factor c (x/c
// and y/(c·aspect) are the tangents of the incidence angles), the distorted side one of four fisheye
// projections of an angle e, with the incidence angle θ = e·t(e), t(e) = 1 + p0·e² + p1·e⁴ + p2·e⁶ + p3·e⁸.
// p4 scales the fisheye radius, p5 is the angle factor of types 9 and 11, (p6, p7) the centre offset.
// Removal is closed form; applying solves θ = e·t(e) by Newton.

#include <cmath>

#include "Mave/Main/lens/LensNewton.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

struct AnglePoly {
    const double* p;

    // t(e) and its derivative D(e) of e·t(e).
    void At(double e, double* t, double* D) const {
        const double e2 = e * e, e4 = e2 * e2, e6 = e4 * e2, e8 = e4 * e4;
        *t = 1 + p[0] * e2 + p[1] * e4 + p[2] * e6 + p[3] * e8;
        *D = *t + 2 * p[0] * e2 + 4 * p[1] * e4 + 6 * p[2] * e6 + 8 * p[3] * e8;
    }

    // e with e·t(e) = θ, from 0.6·θ, each step limited to ±0.1. The routine form takes at most 25 steps and
    // returns 1 when it converged; the evaluation form makes at most 13 updates and drops a final step below
    // 1e-8.
    int Solve(double theta, bool evaluation, double* result) const {
        double e = 0.6 * theta, previous = 1e10;
        int ok = 0;
        const int steps = evaluation ? 13 : 25;
        for (int step = 0; step < steps; ++step) {
            double t, D;
            At(e, &t, &D);
            const double residual = theta - e * t;
            const double err = std::fabs(residual);
            if (err > previous) break;
            if (std::fabs(D) < 1e-8) {
                ok = 1;
                break;
            }
            double delta = residual / D;
            if (delta > 0.1) delta = 0.1;
            if (delta < -0.1) delta = -0.1;
            const bool small = std::fabs(delta) < 1e-8;
            if (evaluation && small) {
                ok = 1;
                break;
            }
            e += delta;
            if (small) {
                ok = 1;
                break;
            }
            previous = err;
        }
        *result = e;
        return ok;
    }
};

// The fisheye projection of the type: normalised radius R from e, and back from a = ρd·p4.
struct Projection {
    int type;
    double factor;  // p5

    double Radius(double e) const {
        switch (type) {
            case kLensFisheyeStereographic:
                return factor == 0 ? 0 : 2 * std::tan(e / (2 * factor));
            case kLensFisheyeEquisolid:
                return factor == 0 ? 0 : 2 * std::sin(e / (2 * factor));
            case kLensFisheyeOrthographic:
                return std::sin(e);
            default:
                return e;
        }
    }

    double RadiusSlope(double e) const {
        switch (type) {
            case kLensFisheyeStereographic: {
                if (factor == 0) return 0;
                const double t = std::tan(e / (2 * factor));
                return (1 + t * t) / factor;
            }
            case kLensFisheyeEquisolid:
                return factor == 0 ? 0 : std::cos(e / (2 * factor)) / factor;
            case kLensFisheyeOrthographic:
                return std::cos(e);
            default:
                return 1;
        }
    }

    // ∂R/∂p5 at fixed e.
    double FactorSlope(double e) const {
        if (factor == 0) return 0;
        const double h = e / (2 * factor);
        switch (type) {
            case kLensFisheyeStereographic: {
                const double t = std::tan(h);
                return -(1 + t * t) * e / (factor * factor);
            }
            case kLensFisheyeEquisolid:
                return -std::cos(h) * e / (factor * factor);
            default:
                return 0;
        }
    }

    double Angle(double a) const {
        switch (type) {
            case kLensFisheyeStereographic:
                return 2 * factor * std::atan(a / 2);
            case kLensFisheyeEquisolid:
                return 2 * factor * std::asin(a / 2);
            case kLensFisheyeOrthographic:
                return std::asin(a);
            default:
                return a;
        }
    }
};

// The perspective direction and its angles at an undistorted point.
struct FishRay {
    QvPoint d;  // (x/c, −y/(c·aspect))
    double rho, theta, e;
};

}  // namespace

QvPoint SolverLensEngine::FishLensApply(QvPoint p, double c, int* inside) const {
    const double* a = model.adv;
    const QvPoint d{p.x / c, -p.y / (c * aspect)};
    const double rho = std::sqrt(d.x * d.x + d.y * d.y);
    const double theta = std::atan(rho);
    double e = theta;
    int ok = 1;
    if (!simple) ok = AnglePoly{a}.Solve(theta, false, &e);
    if (inside) *inside = ok;
    const double R = Projection{model.type, a[5]}.Radius(e);
    const double k = a[4] == 0 || rho == 0 ? 0 : R / (rho * a[4]);
    return {fromNormX * (d.x * k) + a[6], fromNormY * (d.y * k) + a[7]};
}

QvPoint SolverLensEngine::FishLensRemove(QvPoint p, double c, int* inside) const {
    const double* a = model.adv;
    const double g = toNormX * (p.x - a[6]), h = toNormY * (p.y - a[7]);
    const double rhoD = std::sqrt(g * g + h * h);
    const double e = Projection{model.type, a[5]}.Angle(rhoD * a[4]);
    double t, D;
    AnglePoly{a}.At(e, &t, &D);
    const double theta = e * t;
    if (inside) *inside = t > 0 && std::fabs(theta) < kHalfPi && D >= 0 ? 1 : 0;
    const double w = std::tan(theta);
    const double k = rhoD == 0 ? 0 : 1 / rhoD;
    return {w * k * c * g, -w * k * c * h * aspect};
}

void SolverLensEngine::FishEval(int, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J,
                                Strident& P) const {
    const double* a = model.adv;
    const AnglePoly poly{a};
    const Projection proj{model.type, a[5]};
    const QvPoint d{p.x / c, -p.y / (c * aspect)};
    const double rho = std::sqrt(d.x * d.x + d.y * d.y);
    const double theta = std::atan(rho);
    double e = theta;
    if (!simple && rho != 0) poly.Solve(theta, true, &e);
    const double p4 = a[4];
    const double R = proj.Radius(e);
    const double k = p4 == 0 || rho == 0 ? 0 : R / (rho * p4);
    out = {fromNormX * (d.x * k) + a[6], fromNormY * (d.y * k) + a[7]};

    double t, D;
    poly.At(e, &t, &D);
    const double dR = proj.RadiusSlope(e);
    // n = d·g(ρ)/p4 with g = R/ρ; at the centre g takes its limit R'(0) and the d·dᵀ term vanishes.
    Jac2 dn{0, 0, 0, 0};
    QvPoint along{0, 0};  // d/(ρ·p4): how the normalised result moves with R
    if (p4 != 0) {
        if (rho == 0) {
            dn = Diag(dR / (D * p4), dR / (D * p4));
        } else {
            const double gr = R / rho;
            const double slope = (dR / D / (1 + rho * rho) * rho - R) / (rho * rho);  // g'(ρ)
            const double s = slope / (rho * p4);
            dn = {gr / p4 + s * d.x * d.x, s * d.x * d.y, s * d.y * d.x, gr / p4 + s * d.y * d.y};
            along = {d.x / (rho * p4), d.y / (rho * p4)};
        }
    }
    Store(J, Mul(Mul(Diag(fromNormX, fromNormY), dn), Diag(1 / c, -1 / (c * aspect))));
    double power = e * e * e;  // e^(2k+3)
    for (int i = 0; i < 4; ++i) {
        const double move = dR * (-power / D);
        StoreColumn(P, i, {fromNormX * along.x * move, fromNormY * along.y * move});
        power *= e * e;
    }
    const double shrink = p4 == 0 ? 0 : -R / p4;
    StoreColumn(P, 4, {fromNormX * along.x * shrink, fromNormY * along.y * shrink});
    const double dFactor = proj.FactorSlope(e);
    StoreColumn(P, 5, {fromNormX * along.x * dFactor, fromNormY * along.y * dFactor});
    StoreColumn(P, 6, {1, 0});
    StoreColumn(P, 7, {0, 1});
}
