/*
 * Checks the conversions between tilt, pan and roll angles (x, y and z of a Vector) and a rotation
 * matrix, where kind selects the convention. RfromTPR is first compared with products of plain
 * axis rotations, and TPRfromR is then tested as its inverse, including at a tilt of 90 degrees,
 * where the angles are not unique.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/solver/PoseAngles.h"

namespace {

constexpr double kDeg = M_PI / 180;

// Rotations act on column vectors, so About(2, 90 degrees) takes x to y. Any axis other than 0 or
// 1 means z.
Rot3 About(int axis, double a) {
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 0) return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    if (axis == 1) return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

void ExpectSameRot(const Rot3& a, const Rot3& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-12) << i << j;
}

TEST(PoseAngles, BothConventionsComposeTheirAxisRotations) {
    const Vector a{0.3, -1.1, 2.4};
    // Takes (x, y, z) to (x, z, -y), the change of axes that only the camera convention has.
    const Rot3 f = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    Rot3 object, camera;
    RfromTPR(object, a, 1);
    RfromTPR(camera, a, 0);
    ExpectSameRot(object, About(2, a.y) * About(0, a.x) * About(1, a.z));
    ExpectSameRot(camera, f * About(1, a.z) * About(0, -a.x) * About(2, -a.y));
}

TEST(PoseAngles, AnglesRoundTripInBothConventions) {
    for (int kind : {0, 1, 2}) {
        // Tilt stops at 85 degrees because pan and roll cannot be told apart at 90. Roll does
        // reach 180, which must come back as 180 and not as -180.
        for (double tilt = -85; tilt <= 85; tilt += 17)
            for (double pan = -175; pan <= 180; pan += 35)
                for (double roll = -170; roll <= 180; roll += 50) {
                    SCOPED_TRACE(testing::Message() << kind << " " << tilt << " " << pan << " " << roll);
                    const Vector a{tilt * kDeg, pan * kDeg, roll * kDeg};
                    Rot3 r;
                    RfromTPR(r, a, kind);
                    Vector back;
                    TPRfromR(back, r, kind);
                    EXPECT_NEAR(back.x, a.x, 1e-9);
                    EXPECT_NEAR(back.y, a.y, 1e-9);
                    EXPECT_NEAR(back.z, a.z, 1e-9);
                }
    }
}

// At a tilt of 90 degrees pan and roll turn about the same axis, so only their sum or difference
// survives: 30 + 20 = 50 for kind 1 and 30 - 20 = 10 for kind 0. The roll returned is exactly 0.
TEST(PoseAngles, GimbalLimitPutsTheTurnIntoPan) {
    const Vector a{90 * kDeg, 30 * kDeg, 20 * kDeg};
    const struct {
        int kind;
        double pan;
    } kCases[] = {{1, 50 * kDeg}, {0, 10 * kDeg}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        Rot3 r;
        RfromTPR(r, a, c.kind);
        Vector back;
        TPRfromR(back, r, c.kind);
        EXPECT_NEAR(back.x, a.x, 1e-9);
        EXPECT_NEAR(back.y, c.pan, 1e-9);
        EXPECT_EQ(back.z, 0);
    }
}

}  // namespace
