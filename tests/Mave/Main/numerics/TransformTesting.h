#pragma once
// Building poses and comparing transforms in tests.

#include <gtest/gtest.h>

#include "Mave/Main/numerics/Transform.h"

// The rotation of the angles in axis order 2, then the translation (x, y, z).
inline Transform Pose(double a, double b, double c, double x, double y, double z) {
    Transform out;
    out.fromRotation({a, b, c}, 2);
    out.t[0] = x;
    out.t[1] = y;
    out.t[2] = z;
    return out;
}

// Every entry within 1e-9.
inline void ExpectSame(const Transform& got, const Transform& want) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got.t[i], want.t[i], 1e-9) << "t" << i;
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.r[i][j], want.r[i][j], 1e-9) << "r" << i << j;
    }
}
