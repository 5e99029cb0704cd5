#pragma once
// Arithmetic on Vector for the estimators: sums, scaling, dot and cross products, length.

#include <cmath>

#include "Mave/Main/numerics/Vector.h"

inline Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z}; }
inline Vector operator*(double s, const Vector& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const Vector& a) { return std::sqrt(Dot(a, a)); }
// a / |a|; a itself when its length is 0.
inline Vector Unit(const Vector& a) {
    const double n = Norm(a);
    return n != 0 ? (1 / n) * a : a;
}
inline double& At(Vector& a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }
inline double At(const Vector& a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }
