#pragma once
// Arithmetic on the plain 3-vector of the solver traces: operators for sums, differences and scaling,
// and the named operations in vecops.

#include <cmath>

#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

inline Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z}; }
inline Vector operator*(double s, const Vector& a) { return {s * a.x, s * a.y, s * a.z}; }

namespace vecops {

inline Vector Add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector Scale(const Vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector Scale(double s, const Vector& a) { return Scale(a, s); }
inline double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vector& a) { return std::sqrt(Dot(a, a)); }
// a scaled to unit length; a zero vector stays zero.
inline Vector Normalized(const Vector& a) {
    const double r = Length(a);
    return r > 0 ? Scale(a, 1 / r) : Vector{0, 0, 0};
}
// Component k (0 x, 1 y, 2 z).
inline double& At(Vector& a, int k) { return k == 0 ? a.x : k == 1 ? a.y : a.z; }
inline double At(const Vector& a, int k) { return k == 0 ? a.x : k == 1 ? a.y : a.z; }
// p·R + t.
inline Vector Map(const Vector& p, const Transform& xf) {
    return Add(MapNoTrans(p, xf), {xf.t[0], xf.t[1], xf.t[2]});
}
// The unit vector along axis k.
inline Vector UnitAxis(int k) { return {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0}; }

}  // namespace vecops
