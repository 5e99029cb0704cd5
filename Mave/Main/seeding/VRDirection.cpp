#include "Mave/Main/seeding/VRDirection.h"

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"

Vector VRDirection(double u, double v) {
    // Computed from the shifted coordinates so that u = −1 and u = +1 give the same direction.
    const double lambda = (u + 1) * M_PI - M_PI, phi = (v + 1) * M_PI / 2 - M_PI / 2;
    return {std::cos(phi) * std::sin(lambda), -std::sin(phi), -std::cos(phi) * std::cos(lambda)};
}

void VRTangentBasis(const Vector& d, Vector& e1, Vector& e2) {
    e1 = vecops::Normalized(vecops::Cross(d, std::fabs(d.z) > 0.7 ? Vector{0, 1, 0} : Vector{0, 0, 1}));
    e2 = vecops::Normalized(vecops::Cross(d, e1));
}
