#pragma once
// The rotation that best maps a set of unit directions onto another: the least-squares linear map M with
// M·from[j] ≈ to[j] through the pseudo-inverse of the stacked directions, then the orthogonal matrix
// nearest to M (U·Vᵀ of its singular value decomposition). The result may be a reflection (det < 0); the
// caller decides. Work storage is kept from fit to fit; one thread at a time per object.

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/solver/PoseAngles.h"

class RotationFit {
  public:
    enum Result {
        kFitted = 0,
        kSingular = 1,         // the pseudo-inverse dropped a singular value or failed
        kNoDecomposition = 2,  // the 3×3 decomposition did not converge
    };

    // Fits R from the n pairs (from[j], to[j]). R is written only when the result is kFitted. Throws
    // std::bad_alloc when work storage cannot be had.
    Result Fit(const Vector* from, const Vector* to, int n, Rot3& R);

  private:
    Matrix stacked_;
    Matrix inverse_;
};
