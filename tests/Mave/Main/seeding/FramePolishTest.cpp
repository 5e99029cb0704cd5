/*
 * Checks the iterative refinement of one frame's pose, the error measure it reduces, and the step
 * that moves a seed so its camera sits at the origin. The scene observes known points from a true
 * pose and then shifts the pose, so a refinement must reduce the error and return to the truth.
 * Perspective and 360VR cameras are both covered, with positions held or free, roll locked and the
 * focal length estimated. Other tests drive a single 360VR step directly, with and without its
 * cached result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EstimScene.h"

namespace {

constexpr int kFrame = 4;
const Vector kAngles{0.1, -0.3, 0.05};
const Vector kCentre{0.5, -1, 2};

// Ten known points seen by frame kFrame, whose pose is then moved away from the truth.
struct PolishScene : EstimScene {
    // Points are observed from the true pose, the rotation is saved, and only then is the pose
    // shifted, by up to 0.05 radians per angle and about 0.54 units in position.
    explicit PolishScene(bool vr = false, double noisePx = 0) : EstimScene(10) {
        lens().is360VR = vr;
        Pose(kFrame, kAngles, kCentre);
        for (int i = 0; i < trackers(); ++i) {
            const Vector X{-4 + 0.9 * i, 15 + 2 * std::sin(1.3 * i), 3 * std::cos(2.1 * i)};
            Known(i, X);
            if (vr)
                ObserveVR(i, X);
            else
                Observe(i, X, noisePx);
        }
        truth = cam().rot[kFrame];
        Pose(kFrame, {kAngles.x + 0.04, kAngles.y - 0.05, kAngles.z + 0.03},
             kCentre + Vector{0.4, -0.3, 0.2});
    }
    // The leading :: is needed: this member hides the free function of the same name, so an
    // unqualified call would look no further than the member.
    void ExpectPose(double angleTol, double centreTol) {
        ::ExpectPose(cam(), kFrame, truth, kCentre, angleTol, centreTol);
    }
    Rot3 truth;
};

TEST(FramePolish, ConvergesFromARoughPose) {
    // Half a pixel is 0.5 / 960, about 0.0005 in image units, so the noisy case cannot return
    // exactly to the truth and gets much wider tolerances.
    const struct {
        const char* name;
        bool vr;
        double noisePx;
        bool keepAngles;
        double angleTol, centreTol;
    } kCases[] = {
        {"perspective", false, 0, false, 1e-6, 1e-5},
        {"perspective with angles", false, 0, true, 1e-6, 1e-5},
        {"perspective, half-pixel noise", false, 0.5, false, 2e-3, 0.05},
        {"360VR", true, 0, false, 1e-6, 1e-5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PolishScene s(c.vr, c.noisePx);
        if (c.keepAngles) {
            // The stored angles are taken from the shifted rotation, so both descriptions of the
            // pose agree before the refinement starts.
            s.cam().angles.assign(s.cam().nFrames, Vector{0, 0, 0});
            TPRfromR(s.cam().angles[kFrame], s.cam().rot[kFrame], 0);
        }
        const double before = s.run->RMSErr(0, kFrame);
        ASSERT_EQ(s.run->Polish(0, kFrame, 0), 1);
        EXPECT_LT(s.run->RMSErr(0, kFrame), before);
        s.ExpectPose(c.angleTol, c.centreTol);
        // The refinement must not leave the lens pointing at its working data once it has
        // returned.
        EXPECT_EQ(s.lens().partiaLens, nullptr);
    }
}

TEST(FramePolish, EstimatesTheFocalFactor) {
    PolishScene s;
    const double truth = s.lens().focal[kFrame];
    // The last argument of Polish frees the focal length, which starts 10 percent too long and
    // must be recovered together with the pose.
    s.lens().focal[kFrame] *= 1.1;
    ASSERT_EQ(s.run->Polish(0, kFrame, 1), 1);
    EXPECT_NEAR(s.lens().focal[kFrame], truth, 1e-6);
    s.ExpectPose(1e-6, 1e-5);
}

TEST(FramePolish, HeldPositionsMoveOnlyTheRotation) {
    // The position is held where the scene shifted it, away from the truth, so the true pose is
    // out of reach. What must hold is that the position stays exactly the same and that turning
    // the camera still lowers the error.
    const struct {
        const char* name;
        void (*setUp)(PolishScene&);
    } kCases[] = {
        {"tripod", [](PolishScene& s) { s.cam().isTripod = 1; }},
        {"hold frame", [](PolishScene& s) { s.cam().holdFrame.assign(s.cam().nFrames, 1); }},
        {"tripod, 360VR",
         [](PolishScene& s) {
             s.cam().isTripod = 1;
             s.lens().is360VR = 1;
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PolishScene s;
        c.setUp(s);
        const Vector before = s.cam().pos[kFrame];
        const double error = s.run->RMSErr(0, kFrame);
        s.run->Polish(0, kFrame, 0);
        ExpectNear(s.cam().pos[kFrame], before, 0);
        EXPECT_LT(s.run->RMSErr(0, kFrame), error);
    }
}

TEST(FramePolish, LockedRollClearsTheRollOfEveryActiveFrame) {
    PolishScene s;
    s.cam().LockRoll();
    // Frames 7 and 8 get the same roll of 0.3 but only frame 7 is active. Refining frame kFrame
    // must clear the roll of 7 and leave that of 8 alone.
    s.Pose(7, {0.2, 0.1, 0.3}, {0, 0, 0}, true);
    s.Pose(8, {0.2, 0.1, 0.3}, {0, 0, 0}, false);
    s.run->Polish(0, kFrame, 0);
    Vector angles;
    TPRfromR(angles, s.cam().rot[7], 0);
    EXPECT_NEAR(angles.z, 0, 1e-12);
    TPRfromR(angles, s.cam().rot[8], 0);
    EXPECT_NEAR(angles.z, 0.3, 1e-12);
    TPRfromR(angles, s.cam().rot[kFrame], 0);
    EXPECT_NEAR(angles.z, 0, 1e-12);
}

TEST(FramePolish, TooFewObservationsFail) {
    const struct {
        const char* name;
        bool vr, tripod;
        int trackers;
        int result;
    } kCases[] = {
        {"two trackers for six unknowns", false, false, 2, 0},
        {"360VR, two trackers for six unknowns", true, false, 2, 0},
        {"frame out of range", false, false, 10, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PolishScene s(c.vr);
        for (int i = c.trackers; i < s.trackers(); ++i) s.tracker(i).active = 0;
        // The case that keeps all ten trackers is the one for a bad frame number: 99 lies outside
        // frames 0 to 9.
        const int frame = c.trackers == 10 ? 99 : kFrame;
        EXPECT_EQ(s.run->Polish(0, frame, 0), c.result);
    }
    PolishScene s(true);
    for (int i = 2; i < s.trackers(); ++i) s.tracker(i).active = 0;
    // Two trackers give two rows each. Four rows cannot determine six unknowns, so the step
    // returns -1; a tripod leaves the three of the rotation, and the same rows are enough.
    EXPECT_EQ(s.run->PolishVRStep(1, 0, kFrame, &s.run->polishCache, 0), -1);
    s.cam().isTripod = 1;
    EXPECT_GE(s.run->PolishVRStep(1, 0, kFrame, &s.run->polishCache, 0), 0) << "four rows for three unknowns";
}

TEST(FrameError, MeasuresWhatThePoseExplains) {
    PolishScene s;
    s.Pose(kFrame, kAngles, kCentre);
    EXPECT_NEAR(s.run->RMSErr(0, kFrame), 0, 1e-6);
    // A far tracker of a camera ignores the camera's position.
    s.Known(0, vecops::Normalized({0.2, 1, 0.1}), true);
    s.Observe(0, vecops::Normalized({0.2, 1, 0.1}), 0, true);
    s.cam().pos[kFrame] = kCentre + Vector{0, 0, 1e-9};
    EXPECT_NEAR(s.run->RMSErr(0, kFrame), 0, 1e-5);
    // The third value of an observation is its weight. With every weight at zero there is nothing
    // to average, and the error must be exactly 0 instead of a division by zero.
    for (int i = 0; i < s.trackers(); ++i) s.tracker(i).obs[3 * kFrame + 2] = 0;
    EXPECT_EQ(s.run->RMSErr(0, kFrame), 0) << "no weighted observation";
}

TEST(FrameError, PointsBehindA360CameraAreNotPerfect) {
    PolishScene s(true);
    s.Pose(kFrame, kAngles, kCentre);
    EXPECT_NEAR(s.run->RMSVRErr(0, kFrame), 0, 1e-6);
    // Every observation turned to the opposite direction: zero tangent components, yet all wrong.
    for (int i = 0; i < s.trackers(); ++i) {
        PtTrace& t = s.tracker(i);
        // The horizontal coordinate is the angle divided by pi, so a half turn changes it by 1:
        // 0.3 becomes -0.7, which stays within -1 to 1. Negating the vertical one completes the
        // opposite direction.
        s.Set(t, kFrame, t.U(kFrame) > 0 ? t.U(kFrame) - 1 : t.U(kFrame) + 1, -t.V(kFrame));
    }
    // A point seen in exactly the opposite direction counts as an error of 1. RMSErr must give the
    // same value as RMSVRErr for a 360VR lens.
    EXPECT_NEAR(s.run->RMSVRErr(0, kFrame), 1, 1e-6);
    EXPECT_EQ(s.run->RMSErr(0, kFrame), s.run->RMSVRErr(0, kFrame));
}

TEST(AntiPolish, MovesTheSeedToAnAxisAlignedCameraAtTheOrigin) {
    // A pan of 0.5 radians is about 28.6 degrees, nearer to 0 than to a quarter turn, so it rounds
    // to no rotation. At 45 degrees both axes are equally near.
    const struct {
        const char* name;
        double pan;
        bool rounds;
    } kCases[] = {
        {"29 degrees of pan: rounds to the axes", 0.5, true},
        // Rounding would give no rotation at all: the polished rotation is kept, the seed still rigid.
        {"45 degrees of pan: kept", M_PI / 4, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PolishScene s;
        s.Pose(kFrame, {0, c.pan, 0}, kCentre);
        // The pose has just changed, so the points are observed again from it. Tracker 1 then
        // becomes a far one and needs observing as a direction.
        for (int i = 0; i < s.trackers(); ++i) s.Observe(i, s.tracker(i).cur);
        s.Known(1, 10 * vecops::Normalized({0.1, 1, -0.2}), true);
        s.Observe(1, s.tracker(1).cur, 0, true);
        const Vector before = s.tracker(0).cur, far = s.tracker(1).cur;
        const Rot3 R = s.cam().rot[kFrame];
        ASSERT_EQ(s.run->AntiPolish(0, kFrame), 1);
        Rot3 expected = R;
        if (c.rounds) RfromTPR(expected, {0, 0, 0}, 0);
        ExpectPose(s.cam(), kFrame, expected, {0, 0, 0}, 1e-6);
        // With this turn, expected * turn equals R, so the new rotation applied to a turned point
        // gives the same camera coordinates as before. Near points also lose the camera centre,
        // which is now the origin.
        const Rot3 turn = Transposed(expected) * R;
        ExpectNear(s.tracker(0).cur, turn * (before - kCentre), 1e-5);
        ExpectNear(s.tracker(1).cur, turn * far, 1e-5);  // a far tracker turns only
        EXPECT_NEAR(s.run->RMSErr(0, kFrame), 0, 1e-6) << "the frame still sees every point where it did";
    }
}

}  // namespace

namespace {

TEST(FramePolish, AReusedVRStepAppliesTheCachedStepWithoutObservations) {
    PolishScene s(true);
    ObjTrace& o = s.cam();
    const Rot3 startRot = o.rot[kFrame];
    const Vector startPos = o.pos[kFrame];
    // With 0 as its last argument the call builds the step from the observations and leaves it in
    // the cache.
    ASSERT_EQ(s.run->PolishVRStep(0.5, 0, kFrame, &s.run->polishCache, 0), 0);
    const Rot3 stepped = o.rot[kFrame];
    const Vector steppedPos = o.pos[kFrame];
    o.rot[kFrame] = startRot;
    o.pos[kFrame] = startPos;
    // The pose is back at its start and all weights are zero, so the step cannot be computed
    // afresh; with 1 as the last argument it must come from the cache.
    for (int i = 0; i < s.trackers(); ++i) s.tracker(i).obs[3 * kFrame + 2] = 0;
    ASSERT_EQ(s.run->PolishVRStep(0.5, 0, kFrame, &s.run->polishCache, 1), 0);
    // Zero tolerances: the cached step has to reproduce the first result exactly.
    ExpectPose(o, kFrame, stepped, steppedPos, 0, 0);
    EXPECT_EQ(s.run->PolishVRStep(0.5, 0, kFrame, &s.run->polishCache, 0), -1) << "rebuilt: nothing seen";
}

}  // namespace
