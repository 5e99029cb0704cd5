/*
 * Checks that StereoPanSet places the cameras of a stereo pair from the rig, and that measuring
 * the placed cameras gives the same rig back. The direction argument chooses the work: 1 places
 * the right camera from the left, -1 the left from the right, and 0 treats both. Tests with
 * several cases call SetUp again for each one, so that a case starts from a new scene and not from
 * the cameras moved by the last.
 */
#include <gtest/gtest.h>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "tests/Mave/Main/numerics/TransformTesting.h"

namespace {

// Distance, direction, elevation, vergence, tilt, roll.
const double kRig[6] = {0.07, 0.1, -0.05, 0.02, 0.03, -0.04};

class StereoPanSet : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to rebuild the whole state, because tests call it repeatedly. Object 0 of the new
        // scene serves as the left camera, and the right one is added to it.
        app.NewScene();
        right = app.NewCamera();
        const int leftEye = 1, rightEye = 2;
        app.Set(DT_INT, &leftEye, 4, 1, 0, 69);
        app.Set(DT_INT, &rightEye, 4, 1, 1, 69);
        // The poses change from frame to frame, so a result taken from the wrong frame would be
        // noticed.
        for (int f = 0; f < 3; ++f) {
            Place(left, f, Pose(0.1 * f, 0.2, -0.3, 1 + f, 2, 3));
            Place(right, f, Pose(-0.2, 0.1 * f, 0.4, 1, 2 - f, 4));
        }
    }
    void Dominance(int g) { app.Set(DT_INT, &g, 4, 1, 0, 83); }
    void Rig(const double* values) {
        for (int k = 0; k < 6; ++k) app.SetShotStereoChanFixedValue(k, 0, values[k]);
    }
    void Place(Pint p, int f, const Transform& xf, int val = 2) {
        app.SetObjXFKey(p, f, {xf, val, 63}, 1, -1);
    }
    Transform At(Pint p, int f) const { return app.GetObjTrans(p, f); }
    void ExpectRig(int f, const double* want) {
        double got[6];
        // Stops on failure, since the six values mean nothing without a measured rig.
        ASSERT_EQ(app.GetShotStereoActuals(left, f, got), 1);
        // The values pass through rotations on their way back, so they are compared with a
        // tolerance.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << "value " << k;
    }

    QvoI app{1, nullptr};
    Pint left = 0, right = 1;
};

TEST_F(StereoPanSet, PlacedCameraMeasuresTheRigBack) {
    // Four dominance modes with two directions make eight cases.
    for (int g = 0; g < 4; ++g) {
        for (int direction : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "dominance " << g << " direction " << direction);
            SetUp();
            Dominance(g);
            Rig(kRig);
            // The kept camera is the source and must not move; the placed one is computed from it.
            const Pint kept = direction > 0 ? left : right, placed = direction > 0 ? right : left;
            const Transform before = At(kept, 1);
            // Passing 3 as the fifth argument has both the seed and the solved path written, so
            // the two are compared below. With 1, the solved path stays empty.
            app.StereoPanSet(0, 0, 2, direction, 3, -1);
            for (int f = 0; f < 3; ++f) ExpectRig(f, kRig);
            ExpectSame(At(kept, 1), before);
            Transform seed, solved;
            app.GetObjSeedTrans(placed, 1, seed, nullptr);
            ASSERT_EQ(app.GetObjSolveTrans(placed, 1, solved, nullptr), 2);
            ExpectSame(solved, seed);
        }
    }
}

TEST_F(StereoPanSet, ADistanceOnlyRigOffsetsAlongTheDominantFirstAxis) {
    // Left dominant, right placed from the left; right dominant, left placed from the right.
    const struct {
        int dominance, direction;
        Pint from, placed;
        double sign;
    } kCases[] = {{0, 1, left, right, 1}, {1, -1, right, left, -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dominance);
        SetUp();
        Dominance(c.dominance);
        app.StereoPanSet(0, 1, 1, c.direction, 1, -1);
        Transform want = At(c.from, 1);
        // The rig is left at its defaults, so 0.065 is the distance of a new shot. Row 0 of the
        // rotation is the camera's first axis, and the sign is negative when the left camera is
        // placed from the right one.
        for (int j = 0; j < 3; ++j) want.t[j] += c.sign * 0.065 * want.r[0][j];
        ExpectSame(At(c.placed, 1), want);
    }
}

TEST_F(StereoPanSet, BothAboutTheMiddleWithTheMeasuredRig) {
    for (int g : {0, 1}) {
        SCOPED_TRACE(g);
        SetUp();
        Dominance(g);
        const Pint dominant = g == 0 ? left : right, other = g == 0 ? right : left;
        // A general rig: only the dominant camera is sure to stay.
        const Transform dominantXf = At(dominant, 1);
        app.StereoPanSet(0, 1, 1, 0, 1, 0);
        ExpectSame(At(dominant, 1), dominantXf);

        // A distance-only rig, the right camera on the first axis of the left one: both stay.
        const double offset = g == 0 ? 0.3 : -0.3;
        // The offset is positive for a right camera and negative for a left one, so in both rounds
        // the right camera ends up 0.3 along the first axis.
        Transform otherXf = dominantXf;
        for (int j = 0; j < 3; ++j) otherXf.t[j] += offset * dominantXf.r[0][j];
        Place(other, 1, otherXf);
        app.StereoPanSet(0, 1, 1, 0, 1, 0);
        ExpectSame(At(dominant, 1), dominantXf);
        ExpectSame(At(other, 1), otherXf);
    }
}

TEST_F(StereoPanSet, AnEmptyRangeStillRefillsThePaths) {
    const Transform leftXf = At(left, 2), rightXf = At(right, 2);
    for (Pint p : {left, right}) app.SetObjXFKey(p, 5, {leftXf, 0, 63}, 1, -1);
    // The first frame, 3, lies after the last, 2, so no frame is placed and the transforms at
    // frame 2 must stay.
    app.StereoPanSet(0, 3, 2, 0, 1, -1);
    ExpectSame(At(left, 2), leftXf);
    ExpectSame(At(right, 2), rightXf);
    for (Pint p : {left, right}) EXPECT_EQ(app.GetObjHexKeyed(p, 5, 1), 1) << p;
    EXPECT_EQ(app.GetCount(3, left, objf::kSolvedPath), 0) << "the solved path is not chosen";
}

TEST_F(StereoPanSet, FramesWithoutANeededTransformAreSkipped) {
    // For directions 1 and -1 the camera without a transform is the source. For direction 0 both
    // are needed, so either one missing is enough to skip the frame.
    const struct {
        int direction;
        Pint missing, kept;
    } kCases[] = {{1, left, right}, {-1, right, left}, {0, left, right}, {0, right, left}};
    for (int g : {0, 1}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << "dominance " << g << " direction " << c.direction);
            SetUp();
            Dominance(g);
            Rig(kRig);
            // Keys the same transform again with val 0, which takes it away at frame 1 alone.
            Place(c.missing, 1, At(c.missing, 1), 0);
            const Transform before = At(c.kept, 1);
            app.StereoPanSet(0, 0, 2, c.direction, 1, -1);
            ExpectSame(At(c.kept, 1), before);
            // Skipping frame 1 must not end the loop: frames 0 and 2 on either side still get the
            // rig.
            if (c.direction != 0)
                for (int f : {0, 2}) ExpectRig(f, kRig);
        }
    }
}

}  // namespace
