/*
 * Checks that three angles turn into a rotation matrix, nine numbers row by row, and back.
 * AdvCnsOrientation fills the array and AdvCnsAngles reads the angles out of it, so the two have
 * to follow the same convention.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/numerics/Vector.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

TEST(AdvCnsOrientation, ZeroAnglesGiveTheIdentity) {
    double m[9];
    AdvCnsOrientation({0, 0, 0}, m);
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(m[k], k % 4 == 0 ? 1.0 : 0.0) << k;
}

TEST(AdvCnsOrientation, MatrixIsARotation) {
    double m[9];
    AdvCnsOrientation({0.3, -1.1, 2.4}, m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dot =
                m[3 * i] * m[3 * j] + m[3 * i + 1] * m[3 * j + 1] + m[3 * i + 2] * m[3 * j + 2];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
        }
    // Row 2 is row 0 crossed with row 1: a right-handed frame.
    EXPECT_NEAR(m[0] * m[4] - m[1] * m[3], m[8], 1e-12);
}

TEST(AdvCnsOrientation, AnglesComeBackOutOfTheMatrix) {
    // The first angle stays within half a pi of 0 and the others within pi; outside that range the
    // same matrix would come back as other angles.
    const Vector cases[] = {{0.3, -1.1, 2.4}, {-0.7, 2.9, -3.0}, {0, 0, 0}, {1.2, 0.4, -0.2}};
    for (const Vector& angles : cases) {
        double m[9];
        AdvCnsOrientation(angles, m);
        const Vector back = AdvCnsAngles(m);
        EXPECT_NEAR(back.x, angles.x, 1e-12);
        EXPECT_NEAR(back.y, angles.y, 1e-12);
        EXPECT_NEAR(back.z, angles.z, 1e-12);
    }
}

TEST(AdvCnsOrientation, AxisAlongWorldYFoldsTheThirdAngleIntoTheSecond) {
    for (double a : {kHalfPi, -kHalfPi}) {
        double m[9];
        AdvCnsOrientation({a, 0.5, 0}, m);
        const Vector back = AdvCnsAngles(m);
        EXPECT_NEAR(back.x, a, 1e-12);
        EXPECT_NEAR(back.z, 0.0, 1e-12);
        // At these first angles the matrix fixes just a mix of the other two, so the rebuilt
        // matrix is compared and not the second angle.
        double again[9];
        AdvCnsOrientation(back, again);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(again[k], m[k], 1e-12) << a << " " << k;
    }
}

}  // namespace
