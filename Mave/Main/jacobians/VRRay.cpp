/*
 * Turns an equirectangular image position into a unit direction with two tangents, and a tracker
 * point into the ray on which the camera should see it. The observed direction has unit length
 * while the predicted ray is not normalised, so a comparison of the two has to allow for the
 * length.
 */
#include "Mave/Main/jacobians/VRRay.h"

#include <cmath>

#include "Mave/Main/solver/LensTrace.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector Unit(const Vector& v) {
    const double n = std::sqrt(Dot(v, v));
    return n == 0 ? v : Vector{v.x / n, v.y / n, v.z / n};
}
Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

VRObservedRay ObservedVRRay(double u, double v) {
    const double lambda = (u + 1.0) * kPi - kPi, phi = (v + 1.0) * kHalfPi - kHalfPi;
    VRObservedRay r;
    r.D = {std::cos(phi) * std::sin(lambda), -std::sin(phi), -std::cos(phi) * std::cos(lambda)};
    // The helper axis must not run parallel to D, or the cross product vanishes and Unit hands
    // back a zero vector. With |D.z| above 0.7, |D.y| stays below 0.72, so the y axis is usable
    // there.
    r.T1 = Unit(std::fabs(r.D.z) <= 0.7 ? Cross(r.D, {0, 0, 1}) : Cross(r.D, {0, 1, 0}));
    r.T2 = Unit(Cross(r.D, r.T1));
    return r;
}

Vector PredictedVRRay(const ObjTrace& o, const Vector& X, bool far, int f) {
    const Rot3& R = o.rot[f];
    const Vector& P = o.pos[f];
    if (o.kind == kKindCamera) return R * (far ? X : Sub(X, P));
    const ObjTrace* cam = o.kind == kKindObjInWorld && o.lens ? o.lens->camTrace : nullptr;
    // Without a camera path the object's own pose already gives the ray.
    if (!cam) return Add(R * X, P);
    return cam->rot[f] * Sub(Add(R * X, P), cam->pos[f]);
}
