/*
 * Differentiates a vector's normalisation: (2, 0, 0) gives diag(0, 0.5, 0.5), because a change
 * along v leaves its direction alone.
 */
#include "Mave/Main/AdvConstraints/NormDeriv.h"

#include <cmath>

void NormDeriv(Matrix3x3& out, const Matrix3x1& v) {
    mat3::Store(NormDeriv(Vector{v.store[0], v.store[1], v.store[2]}), out);
}

Mat3 NormDeriv(const Vector& v) {
    const double length = vecops::Length(v);
    const double b = length > 0 && std::isfinite(length) ? 1 / length : 0;
    return b * mat3::Identity() - (b * b * b) * mat3::Outer(v, v);
}
