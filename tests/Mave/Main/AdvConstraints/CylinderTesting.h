#pragma once
// Points on a known cylinder for the cylinder constraint's tests.

#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"

struct TestCylinder {
    Vector centre{0.3, -0.2, 0.5};  // a point on the axis
    Vector axis = vecops::Normalized({0.2, 0.3, 1.0});
    double radius = 1.5;

    // Unit vectors across the axis.
    Vector U() const { return vecops::Normalized(vecops::Cross(axis, {1, 0, 0})); }
    Vector V() const { return vecops::Cross(axis, U()); }
    // The surface point at angle theta (radians) and height h along the axis.
    Vector At(double theta, double h) const {
        return centre + (radius * std::cos(theta)) * U() + (radius * std::sin(theta)) * V() + h * axis;
    }
    // n points spread round a third of the surface and along h from low to high.
    std::vector<Vector> Points(int n, double low = -1, double high = 2) const {
        std::vector<Vector> p;
        for (int i = 0; i < n; ++i) p.push_back(At(0.4 + 2.1 * i / (n - 1.0), low + (high - low) * ((i * 5) % n) / (n - 1.0)));
        return p;
    }
};
