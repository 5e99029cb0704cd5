/*
 * Checks the stereo channels of a shot and the rig measured from two placed cameras. The fixture
 * makes a left and a right camera, whose eye marks in field 69 pair their shots. Tests then key
 * transforms for both cameras at one frame and ask for six numbers: distance, direction,
 * elevation, vergence, tilt and roll. The dominance mode in field 83 of the left shot decides how
 * a turn between the cameras is split among them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FacetScene.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"

namespace {

const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

// Rotation about the second axis by angle, at position.
Transform Verged(double angle, double x) {
    // Angle 0 gives the identity rotation, so Verged(0, 1) is a plain shift by 1 along the first
    // axis.
    const double c = std::cos(angle), s = std::sin(angle);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}, {x, 0, 0}};
}

class ShotStereo : public ::testing::Test {
  protected:
    void SetUp() override {
        // The left camera comes first because a pair needs the right shot directly after the left
        // one.
        left = scene.NewCamera();
        right = scene.NewCamera();
        const int leftEye = 1, rightEye = 2;
        scene.Set(DT_INT, &leftEye, 4, 1, 0, 69);
        scene.Set(DT_INT, &rightEye, 4, 1, 1, 69);
    }
    void Dominance(int mode) { scene.Set(DT_INT, &mode, 4, 1, 0, 83); }
    // The default val of 2 gives the camera a transform at the frame; passing 0 leaves it without
    // one.
    void Place(Pint p, int frame, const Transform& xf, int val = 2) {
        scene.SetObjXFKey(p, frame, {xf, val, 63}, 1, frame);
    }

    FacetScene scene;
    Pint left = 0, right = 0;
};

TEST_F(ShotStereo, ANewShotHoldsTheDefaultRig) {
    const ShInt shot = 0;
    // The channels have one key at frame 0, so later frames read the held value.
    for (int frame : {0, 7, 500}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(scene.GetShotStereoChanValue(0, shot, frame), 0.065);
        for (int k = 1; k < 6; ++k) EXPECT_EQ(scene.GetShotStereoChanValue(k, shot, frame), 0) << k;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(scene.GetShotStereoChanWeight(k, shot, frame), 60) << k;
    }
    EXPECT_EQ(scene.GetI(1, shot, 83), 1);
    EXPECT_EQ(scene.GetCount(1, shot, 102), 0) << "all-zero locks write nothing";
}

TEST_F(ShotStereo, AFixedValueReplacesEveryKey) {
    KeyAccessor distance(1, &scene, 1, 0, 90);
    distance.SetKeyDbl(3, 0.2);
    distance.SetKeyDbl(8, 0.4);
    EXPECT_EQ(scene.SetShotStereoChanFixedValue(0, 0, 0.1), 0);
    for (int frame : {0, 3, 5, 8, 20}) EXPECT_EQ(scene.GetShotStereoChanValue(0, 0, frame), 0.1) << frame;
    // A second accessor looks at the channel as it is after the replacement, where three keys have
    // become one.
    KeyAccessor after(1, &scene, 1, 0, 90);
    ASSERT_EQ(after.keyCount, 1);
    EXPECT_EQ(after.keys[0].frame, 0);
}

TEST_F(ShotStereo, ActualsOfABaselineAlongTheFirstAxis) {
    // With parallel cameras there is no turn to split, so the four modes must agree.
    Place(left, 2, kIdentity);
    Place(right, 2, Verged(0, 1));
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        Dominance(mode);
        double v[6];
        ASSERT_EQ(scene.GetShotStereoActuals(right, 2, v), 1);
        EXPECT_NEAR(v[0], 1, 1e-12);
        for (int k = 1; k < 6; ++k) EXPECT_NEAR(v[k], 0, 1e-12) << k;
    }
}

TEST_F(ShotStereo, ActualsOfCamerasAtOnePlace) {
    const double angle = 0.3;
    Place(left, 1, kIdentity);
    Place(right, 1, Verged(angle, 0));
    // Vergence is a property of the rig; half of it enters the direction with modes 2 and 3.
    const struct {
        // With an angle of 0.3, modes 2 and 3 give a direction of 0.15, while the vergence is -0.3
        // in each mode.
        int mode;
        double direction;
    } kCases[] = {{0, 0}, {1, 0}, {2, 0.5 * angle}, {3, 0.5 * angle}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        Dominance(c.mode);
        // Either camera of the pair may be asked, and the answer is the same.
        for (Pint asked : {left, right}) {
            double v[6];
            ASSERT_EQ(scene.GetShotStereoActuals(asked, 1, v), 1);
            EXPECT_NEAR(v[0], 0, 1e-12);
            EXPECT_NEAR(v[1], c.direction, 1e-12);
            EXPECT_EQ(v[2], 0);
            EXPECT_NEAR(v[3], -angle, 1e-12);
            EXPECT_NEAR(v[4], 0, 1e-12);
            EXPECT_NEAR(v[5], 0, 1e-12);
        }
    }
}

TEST_F(ShotStereo, ActualsFailWithSixZeros) {
    // The nines show that a failing call writes the zeros itself.
    double v[6] = {9, 9, 9, 9, 9, 9};
    const Pint alone = scene.NewCamera();
    EXPECT_EQ(scene.GetShotStereoActuals(alone, 0, v), 0) << "no partner";
    for (double x : v) EXPECT_EQ(x, 0);

    Place(left, 4, kIdentity, 0);
    for (double& x : v) x = 9;
    EXPECT_EQ(scene.GetShotStereoActuals(right, 4, v), 0) << "the left camera has no transform";
    for (double x : v) EXPECT_EQ(x, 0);
}

}  // namespace
