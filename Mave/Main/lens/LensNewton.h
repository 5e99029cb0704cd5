#pragma once
// Shared pieces of the lens models of types 2 to 12: 2×2 Jacobians, the two-dimensional Newton inverse of a
// polynomial map, and the outward probe of the valid zone. Internal to the lens engine.

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Strident.h"

// Row x: ∂X/∂u, ∂X/∂v; row y: ∂Y/∂u, ∂Y/∂v.
struct Jac2 {
    double xx, xy, yx, yy;
};

inline Jac2 Mul(const Jac2& a, const Jac2& b) {
    return {a.xx * b.xx + a.xy * b.yx, a.xx * b.xy + a.xy * b.yy, a.yx * b.xx + a.yy * b.yx,
            a.yx * b.xy + a.yy * b.yy};
}

inline QvPoint MulVec(const Jac2& a, QvPoint v) { return {a.xx * v.x + a.xy * v.y, a.yx * v.x + a.yy * v.y}; }

inline Jac2 Diag(double x, double y) { return {x, 0, 0, y}; }

// The inverse; all zeros when the determinant is 0.
inline Jac2 Inverse(const Jac2& a) {
    const double det = a.xx * a.yy - a.xy * a.yx;
    if (det == 0) return {0, 0, 0, 0};
    return {a.yy / det, -a.xy / det, -a.yx / det, a.xx / det};
}

inline void Store(MStrident<2, 2>& J, const Jac2& a) {
    J.At(0, 0) = a.xx;
    J.At(0, 1) = a.xy;
    J.At(1, 0) = a.yx;
    J.At(1, 1) = a.yy;
}

inline void StoreColumn(Strident& P, int k, QvPoint v) {
    P.data[k] = v.x;
    P.data[P.stride + k] = v.y;
}

// Outward probe: with f the mapped point and moved the same mapping of the input scaled by 1.0001 about the
// lens centre, the point lies before the fold when the mapping still moves away from centre. A NaN gives 0.
inline int OutwardProbe(QvPoint f, QvPoint moved, QvPoint centre = {0, 0}) {
    return (moved.x - f.x) * (f.x - centre.x) + (moved.y - f.y) * (f.y - centre.y) >= 0 ? 1 : 0;
}

constexpr double kProbeScale = 1.0001;

// Two-dimensional Newton inverse: p with map(p) = t. map(p, &value, &jacobian) evaluates the polynomial
// direction. Starting from t/2, each step is limited to 0.1 per coordinate. The routine form takes at most 25
// steps and returns 1 when it converged (a step below 1e-8, or a vanishing Jacobian), 0 when the error grew,
// the Jacobian was singular or the steps ran out. The evaluation form makes at most 13 updates and does not
// add a final step below 1e-8. p holds the last estimate in every case.
template <class Map>
int InvertLensMap(const Map& map, QvPoint t, bool evaluation, QvPoint* result) {
    QvPoint p{0.5 * t.x, 0.5 * t.y};
    double previous = 1e10;
    int ok = 0;
    const int steps = evaluation ? 13 : 25;
    for (int step = 0; step < steps; ++step) {
        QvPoint f;
        Jac2 J;
        map(p, &f, &J);
        const double rx = t.x - f.x, ry = t.y - f.y;
        const double e = rx * rx + ry * ry;
        if (e > previous) break;
        if (std::max(std::max(std::fabs(J.xx), std::fabs(J.xy)), std::max(std::fabs(J.yx), std::fabs(J.yy))) <
            1e-8) {
            ok = 1;
            break;
        }
        const double det = J.xx * J.yy - J.xy * J.yx;
        if (det == 0) break;
        double dx = (J.yy * rx - J.xy * ry) / det, dy = (J.xx * ry - J.yx * rx) / det;
        const double largest = std::max(std::fabs(dx), std::fabs(dy));
        if (largest > 0.1) {
            dx *= 0.1 / largest;
            dy *= 0.1 / largest;
        }
        const bool small = std::fabs(dx) < 1e-8 && std::fabs(dy) < 1e-8;
        if (evaluation && small) {
            ok = 1;
            break;
        }
        p.x += dx;
        p.y += dy;
        if (small) {
            ok = 1;
            break;
        }
        previous = e;
    }
    *result = p;
    return ok;
}
