/*
 * Scores and refines two-view start configurations. Eval, or VREval for 360VR shots, turns each
 * shared tracker into a ray per view, finds a 3D point from the two rays and sums how far it
 * reprojects from where it was seen. Optim and RefineWhole hand this score to a minimiser through
 * AutoRotMet and AutoVarMet, whose FOM builds a configuration from the current parameters and
 * calls Eval. Each evaluation overwrites points, so one cranker cannot serve two threads at once.
 */
#include "Mave/Main/seeding/AutoCranker.h"

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/MinimiseFrom.h"
#include "Mave/Main/seeding/SeedGeometry.h"
#include "Mave/Main/seeding/VRDirection.h"

namespace {

constexpr double kNoFit = 1e30;
constexpr double kWideRefineBelow = 0.025;

// The midpoint of closest approach of the rays s·a (from the origin) and T + t·b; both parameters are 0
// when the rays are parallel.
Vector Midpoint(const Vector& a, const Vector& T, const Vector& b) {
    // Solves the two conditions that the connecting segment is perpendicular to both rays. With a
    // = (0,0,-1), T = (1,0,0) and b = (-1,0,-1), det, s and t are all 1 and the rays meet at
    // (0,0,-1).
    const double aa = vecops::Dot(a, a), ab = vecops::Dot(a, b), bb = vecops::Dot(b, b),
                 aT = vecops::Dot(a, T), bT = vecops::Dot(b, T);
    const double det = aa * bb - ab * ab;
    double s = 0, t = 0;
    // det is aa * bb times the squared sine of the angle between the rays, so the test does not
    // depend on their lengths.
    if (det > 1e-300 * aa * bb) {
        s = (aT * bb - ab * bT) / det;
        t = (ab * aT - aa * bT) / det;
    }
    return 0.5 * (s * a + T + t * b);
}

}  // namespace

double AutoCranker::Eval(const AutoConfig& config, int allFar) {
    if (is360VR) return VREval(config, allFar);
    const int n = pairs.Count();
    points.resize(n);
    // Avoids dividing by zero below; lower is better, so the huge value loses to a real fit.
    if (n == 0) return kNoFit;
    const auto [M, Mt, T] = SecondViewOf(config, horizontalHint);
    const double f = config.focal, f2 = config.focal * config.zoom;
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const double x1 = pairs.first[k].x, y1 = pairs.first[k].y * inverseAspect;
        const double x2 = pairs.second[k].x, y2 = pairs.second[k].y * inverseAspect;
        // Mt turns the second camera's ray into the first camera's coordinates, where the
        // triangulation takes place.
        const Vector A = SeedRay(x1, y1, f), B = Mt * SeedRay(x2, y2, f2);
        const bool far = allFar || pairs.isFar[k];
        Vector X = 0.5 * (vecops::Normalized(A) + vecops::Normalized(B));
        if (!far) {
            X = Midpoint(A, T, B);
            // On or behind either camera the rays do not meet in view (behind the second camera a point
            // would reproject as its mirror image): a distant point along the rays stands in.
            if (X.z >= 0 || (M * (X - T)).z >= 0) X = 100 * (vecops::Normalized(A) + vecops::Normalized(B));
        }
        points[k] = X;
        sum += SeedProjectionError(X, f, x1, y1) + SeedProjectionError(far ? M * X : M * (X - T), f2, x2, y2);
    }
    return std::sqrt(sum / (2 * n));
}

double AutoCranker::VREval(const AutoConfig& config, int allFar) {
    const int n = pairs.Count();
    points.resize(n);
    if (n == 0) return kNoFit;
    const auto [M, Mt, T] = SecondViewOf(config, horizontalHint);
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const Vector A = VRDirection(pairs.first[k].x, pairs.first[k].y);
        const Vector second = VRDirection(pairs.second[k].x, pairs.second[k].y);
        const Vector B = Mt * second;
        const bool far = allFar || pairs.isFar[k];
        // There is no test for points behind the view, since a 360VR image covers all directions;
        // VREval1 gives such points its largest error instead.
        const Vector X = far ? vecops::Normalized(A + B) : Midpoint(A, T, B);
        points[k] = X;
        sum += VREval1(X, A) + VREval1(far ? M * X : M * (X - T), second);
    }
    return std::sqrt(sum / n);
}

double AutoCranker::VREval1(const Vector& p, const Vector& ray) {
    const Vector u = vecops::Normalized(p);
    // The sine is also 0 for a point directly behind, which would pass as a perfect fit without
    // this test.
    if (vecops::Dot(u, ray) <= 0) return 1;
    Vector e1, e2;
    VRTangentBasis(ray, e1, e2);
    // The components across the ray give the squared sine: 30 degrees off yields 0.25.
    const double a = vecops::Dot(u, e1), b = vecops::Dot(u, e2);
    return a * a + b * b;
}

void AutoCranker::Optim(AutoConfig* config) {
    AutoConfig& c = *config;
    // Earlier angles are discarded, while heading, altitude, focal and zoom stay as the caller set
    // them.
    c.tilt = c.pan = c.roll = 0;
    {
        AutoRotMet rotation(*this, c);
        double v[4] = {c.tilt, c.pan, c.roll, c.zoom};
        c.fom = MinimiseFrom(rotation, v);
        // The values follow AutoConfig's member order. With a fixed zoom only three parameters are
        // set up, so the zoom is kept from c.
        c = {c.fom, c.heading, c.altitude, v[0], v[1], v[2], c.focal, zoomFree ? v[3] : c.zoom};
    }
    // With a worse fit the configuration keeps its starting heading and altitude.
    if (c.fom <= kWideRefineBelow) RefineWhole(config);
}

void AutoCranker::RefineWhole(AutoConfig* config) {
    AutoConfig& c = *config;
    AutoVarMet whole(*this, c);
    // The order must match AutoVarMet::FOM: baseline first, then the parameters in WithRotation's
    // order.
    double v[6] = {c.heading, c.altitude, c.tilt, c.pan, c.roll, c.zoom};
    c.fom = MinimiseFrom(whole, v);
    c = {c.fom, v[0], v[1], v[2], v[3], v[4], c.focal, zoomFree ? v[5] : c.zoom};
}

AutoRotMet::AutoRotMet(AutoCranker& cranker, const AutoConfig& start) : ConfigMet(cranker, start) {
    Setup(cranker.zoomFree ? 4 : 3);
}
double AutoRotMet::MinV(int i) { return RotationParamMin(i); }
double AutoRotMet::MaxV(int i) { return RotationParamMax(i); }
double AutoRotMet::FOM() { return cranker_.Eval(WithRotation(fixed_, params, n), 0); }

AutoVarMet::AutoVarMet(AutoCranker& cranker, const AutoConfig& start) : ConfigMet(cranker, start) {
    Setup(cranker.zoomFree ? 6 : 5);
}
double AutoVarMet::MinV(int i) {
    // The baseline bounds move with the start values: a heading of 0.5 may range from about -0.896
    // to 1.896.
    return i == 0   ? fixed_.heading - kSeedAngleBound
           : i == 1 ? fixed_.altitude - kSeedAngleBound
                    : RotationParamMin(i - 2);
}
double AutoVarMet::MaxV(int i) {
    return i == 0   ? fixed_.heading + kSeedAngleBound
           : i == 1 ? fixed_.altitude + kSeedAngleBound
                    : RotationParamMax(i - 2);
}
double AutoVarMet::FOM() {
    // Skips the two baseline parameters, so n of 5 or 6 passes 3 or 4, and WithRotation reads a
    // zoom only for 4.
    AutoConfig c = WithRotation(fixed_, params + 2, n - 2);
    c.heading = params[0];
    c.altitude = params[1];
    return cranker_.Eval(c, 0);
}
