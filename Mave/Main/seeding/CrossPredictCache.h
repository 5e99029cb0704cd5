#pragma once
// Scratch of the start-frame selection's cross predictions, kept from one frame pair to the next so that a
// walk allocates nothing once the buffers have reached the object's tracker count. One selection, one
// thread.

#include <vector>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/seeding/RotationFit.h"

class CrossPredictCache {
  public:
    // Affine cross prediction: design rows (2 per shared tracker × 6), right-hand side and solution.
    Matrix design, rhs, solution;
    // 360VR cross prediction: the shared trackers' directions at the two frames and the rotation fit.
    std::vector<Vector> firstDirections, secondDirections;
    RotationFit rotationFit;
};
