/*
 * Stateless inline helpers for three-component vectors, with Length and Unit built on Dot and
 * Scale, and Map applying a Transform to a row vector.
 */
#pragma once
// Small arithmetic on 3-D vectors for the alignment code.

#include <cmath>

#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

namespace vec {

inline Vector Add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector Scale(double s, const Vector& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: x × y gives +z, y × x gives −z.
inline Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vector& a) { return std::sqrt(Dot(a, a)); }
// a / |a|; the zero vector stays zero.
inline Vector Unit(const Vector& a) {
    // The exact test for zero avoids dividing by zero; shorter nonzero vectors are still scaled.
    const double len = Length(a);
    return len == 0 ? a : Scale(1 / len, a);
}
// Coordinate 0, 1 or 2.
inline double& At(Vector& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }
// An axis other than 0 or 1 falls through to z, without a range check.
inline double At(const Vector& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }
// p·R + t.
inline Vector Map(const Vector& p, const Transform& xf) {
    // The translation is added after the rotation part, so it is not rotated itself.
    return Add(MapNoTrans(p, xf), {xf.t[0], xf.t[1], xf.t[2]});
}

}  // namespace vec
