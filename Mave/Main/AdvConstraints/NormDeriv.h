#pragma once
// The derivative of a normalised vector, v / |v|, with respect to v.

#include "Mave/Main/AdvConstraints/Mat3.h"
#include "Mave/Main/numerics/Matrix3.h"

// out = b·I − b³·v·vᵀ with b = 1 / |v|; a zero (or not finite) length gives the zero matrix. The
// result is symmetric.
void NormDeriv(Matrix3x3& out, const Matrix3x1& v);

// The same for a Vector, as a value.
Mat3 NormDeriv(const Vector& v);
