/*
 * Checks the two directions between a planar pose of eight numbers and the four corners of its
 * picture. ZDecodePose turns a pose into homogeneous corners and divided points; ZDeterminePose
 * goes back from points to a pose, returning 1 when perspective could be solved, -1 for an affine
 * or nearly affine quad, whose p[7] is then 1, and 0 when there is no pose. Most tests send a
 * known pose through both and compare. Points run row by row, not around the outline: the second
 * pair lies opposite the first in the same left to right order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/planar/ZPlanarPose.h"

namespace {

constexpr double kAspect = 0.75;

void ExpectPose(const ZPlanarPose& got, const ZPlanarPose& want, double tolerance) {
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got.p[i], want.p[i], tolerance) << "p" << i;
}

}  // namespace

// Heights are divided by the aspect: the points span 0.75 in y, which gives 0.75 / 0.75 = 1.0, and
// their middle 0.075 gives 0.1.
TEST(ZPlanarPose, AxisAlignedRectangleIsAnAffinePoseWithoutRotation) {
    // 0.9 wide and 1.0 high in pose units, centred at (0.05, 0.1).
    const QvPoint points[4] = {{-0.4, -0.3}, {0.5, -0.3}, {-0.4, 0.45}, {0.5, 0.45}};
    ZPlanarPose pose;
    ASSERT_EQ(ZDeterminePose(points, kAspect, &pose), -1);
    ExpectPose(pose, {{0.05, 0.1, 0, 0, 0, 1.0, 0.9, 1.0}}, 1e-12);
    Vector corners[4];
    QvPoint back[4];
    ZDecodePose(&pose, kAspect, corners, back);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(corners[i].x, points[i].x, 1e-12);
        EXPECT_NEAR(corners[i].y, points[i].y, 1e-12);
        // Without tilt the third coordinate is exactly 1, so corners and divided points agree.
        EXPECT_EQ(corners[i].z, 1.0);
        EXPECT_NEAR(back[i].x, points[i].x, 1e-12);
        EXPECT_NEAR(back[i].y, points[i].y, 1e-12);
    }
}

TEST(ZPlanarPose, ProjectedCornersOfAPoseDetermineThatPose) {
    const struct {
        const char* name;
        ZPlanarPose pose;
        int result;
    } kCases[] = {
        {"tilted about both axes", {{0.1, -0.05, 0.3, -0.2, 0.5, 0.6, 1.3, 0.8}}, 1},
        {"tilted back about x and turned", {{-0.2, 0.15, -0.6, 0.25, 0.4, 0.9, 0.7, 1.2}}, 1},
        {"tilted about y and turned back", {{0.3, 0.2, 0.35, 0.45, -2.5, 0.4, 1.8, 0.5}}, 1},
        {"steeply tilted", {{0, 0, 1.2, 0.9, 1.0, 0.3, 1.0, 0.6}}, 1},
        {"flat, so without perspective", {{0.1, 0.2, 0, 0, 0.7, 0.5, 1.5, 1.0}}, -1},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        Vector corners[4];
        QvPoint points[4];
        ZDecodePose(&k.pose, kAspect, corners, points);
        for (int i = 0; i < 4; ++i) {
            // The points are plain quotients only for corners in front of the camera, so this must
            // hold before they are compared.
            ASSERT_GT(corners[i].z, 0.0);
            EXPECT_DOUBLE_EQ(points[i].x, corners[i].x / corners[i].z);
            EXPECT_DOUBLE_EQ(points[i].y, corners[i].y / corners[i].z);
        }
        ZPlanarPose found;
        ASSERT_EQ(ZDeterminePose(points, kAspect, &found), k.result);
        ExpectPose(found, k.pose, 1e-9);
    }
}

TEST(ZPlanarPose, FlatPoseComesBackWithPerspectiveOne) {
    const ZPlanarPose flat{{0.1, -0.1, 0, 0, 0.3, 0.8, 1.1, 0.4}};
    QvPoint points[4];
    Vector corners[4];
    ZDecodePose(&flat, kAspect, corners, points);
    ZPlanarPose found;
    ASSERT_EQ(ZDeterminePose(points, kAspect, &found), -1);
    ZPlanarPose want = flat;
    want.p[7] = 1.0;
    ExpectPose(found, want, 1e-12);
}

TEST(ZPlanarPose, CornersBehindTheCameraAreNotDivided) {
    // Tilted so far with strong perspective that the far corners get w <= 0.
    const ZPlanarPose pose{{0, 0, 0, 1.3, 0, 2.0, 1.0, 3.0}};
    Vector corners[4];
    QvPoint points[4];
    ZDecodePose(&pose, kAspect, corners, points);
    int behind = 0;
    for (int i = 0; i < 4; ++i) {
        // A corner with z of 0 or less keeps its x and y undivided, as if w were 1.
        const double w = corners[i].z > 0 ? corners[i].z : 1.0;
        behind += corners[i].z <= 0;
        EXPECT_DOUBLE_EQ(points[i].x, corners[i].x / w) << i;
        EXPECT_DOUBLE_EQ(points[i].y, corners[i].y / w) << i;
    }
    // Makes sure the pose covers both branches: two corners are divided and two are not.
    EXPECT_EQ(behind, 2);
}

TEST(ZPlanarPose, QuadsWithoutAPoseFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An axis-aligned square is solvable by itself, so the cases using it fail only through the
    // aspect or the null pointer passed with it.
    const QvPoint square[4] = {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
    const struct {
        const char* name;
        QvPoint points[4];
        double aspect;
    } kCases[] = {
        // Zero weights: both edges run from point 0 to the origin, which no focal term makes perpendicular.
        {"points 1, 2 and 3 collinear", {{-0.5, -0.4}, {0.4, -0.4}, {0, 0}, {-0.4, 0.4}}, kAspect},
        {"a point not a number", {{-0.5, -0.5}, {0.5, -0.5}, {nan, 0.5}, {0.5, 0.5}}, kAspect},
        {"aspect 0", {square[0], square[1], square[2], square[3]}, 0.0},
        {"aspect not a number", {square[0], square[1], square[2], square[3]}, nan},
    };
    for (const auto& k : kCases) {
        ZPlanarPose pose;
        EXPECT_EQ(ZDeterminePose(k.points, k.aspect, &pose), 0) << k.name;
    }
    ZPlanarPose pose;
    EXPECT_EQ(ZDeterminePose(nullptr, kAspect, &pose), 0);
    EXPECT_EQ(ZDeterminePose(square, kAspect, nullptr), 0);
}

TEST(ZPlanarPose, TiltAboutOneAxisAloneIsNearlyAffine) {
    // One pair of opposite edges stays parallel in the picture, which leaves the focal term open.
    const ZPlanarPose kTilts[] = {{{0.1, 0, 0.5, 0, 0.3, 0.8, 1.2, 0.9}},
                                  {{0, 0.1, 0, -0.4, 1.1, 0.6, 0.8, 1.4}}};
    for (const ZPlanarPose& tilt : kTilts) {
        Vector corners[4];
        QvPoint points[4];
        ZDecodePose(&tilt, kAspect, corners, points);
        ZPlanarPose found;
        EXPECT_EQ(ZDeterminePose(points, kAspect, &found), -1);
        // The true values 0.9 and 1.4 are lost to the affine answer, so the found pose is not
        // compared with the tilt that made the points.
        EXPECT_EQ(found.p[7], 1.0);
    }
}
