/*
 * Solves for an unconstrained linear map first and makes it orthogonal second. The from directions
 * become the rows of an n×3 matrix whose pseudo-inverse yields M, and dropping M's singular values
 * leaves R. Each failing stage returns before R is touched.
 */
#include "Mave/Main/seeding/RotationFit.h"

#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/VectorOps.h"

RotationFit::Result RotationFit::Fit(const Vector* from, const Vector* to, int n, Rot3& R) {
    stacked_.Resize(n, 3);
    inverse_.Resize(3, n);
    for (int j = 0; j < n; ++j)
        for (int c = 0; c < 3; ++c) stacked_.data[3 * j + c] = vecops::At(from[j], c);
    if (stacked_.PseudoInv(inverse_, -1e-6) != 0) return kSingular;
    // M[r][c] = Σ_j to[j][r]·W⁺[c][j].
    double M[9] = {}, V[9], w[3], work[3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < n; ++j) M[3 * r + c] += vecops::At(to[j], r) * inverse_.data[c * n + j];
    // Here -1 means success. The call overwrites M with U, so the product below is U·Vᵀ with w
    // left out.
    if (SVDdecompose(M, V, 3, 3, w, work) != -1) return kNoDecomposition;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R.m[r][c] = M[3 * r] * V[3 * c] + M[3 * r + 1] * V[3 * c + 1] + M[3 * r + 2] * V[3 * c + 2];
    return kFitted;
}
