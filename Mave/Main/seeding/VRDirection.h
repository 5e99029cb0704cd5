#pragma once
// Directions of a 360VR (equirectangular) camera. An observation (u, v), both from −1 to +1, is the unit
// camera direction (cos φ·sin λ, −sin φ, −cos φ·cos λ) with longitude λ = π·u and latitude φ = (π/2)·v:
// the camera looks along −z at u = v = 0, u = ±1 is straight behind, v = +1 is along −y.

#include "Mave/Main/numerics/Vector.h"

Vector VRDirection(double u, double v);

// Two unit vectors orthogonal to the unit direction d and to each other: e1 = d × y when |d.z| > 0.7,
// else d × z; e2 = d × e1. A vector of length 0 is left as it is.
void VRTangentBasis(const Vector& d, Vector& e1, Vector& e2);
