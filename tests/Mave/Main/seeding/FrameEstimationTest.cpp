/*
 * Checks that a camera's or moving object's pose in one frame can be recovered from known 3-D
 * points and their observations, starting from a cleared pose. A scene poses the frame, writes the
 * observations, remembers the true rotation and focal length, and then resets the pose; the
 * estimate must bring it back and mark the frame active. The cases vary the view width, lens mode,
 * lens distortion, 360VR, tripod and point layout, and include inputs that must be refused. One
 * further test covers the quarter turn applied to a finished seed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EstimScene.h"

namespace {

constexpr int kFrame = 6;
const Vector kAngles{0.05, 0.15, -0.1};
const Vector kCentre{0.4, -0.6, 0.3};

// Ten known points seen by frame kFrame (a 360VR camera when asked); the frame is then cleared.
struct FrameScene : EstimScene {
    // The order matters: lens and pose are set before the points are observed, because the
    // observations are computed from them. A viewFocal of 0 keeps the focal length given by the
    // base scene.
    FrameScene(double depth, bool vr = false, double viewFocal = 0) : EstimScene(10) {
        lens().is360VR = vr;
        if (viewFocal) lens().focal.assign(lens().nFrames, viewFocal);
        Pose(kFrame, kAngles, kCentre);
        for (int i = 0; i < trackers(); ++i) {
            const Vector X{-5 + 1.1 * i, depth + 2 * std::sin(1.7 * i), 3 * std::cos(2.3 * i)};
            Known(i, X);
            if (vr)
                ObserveVR(i, X);
            else
                Observe(i, X);
        }
        // Copied before the pose is cleared, which overwrites the rotation.
        truth = cam().rot[kFrame];
        focal = lens().focal[kFrame];
        Pose(kFrame, {0, 0, 0}, {0, 0, 0});
    }
    // By default no neighbouring frame is copied (source -1) and the lens counts as settled, so a
    // fixed focal length is not searched for.
    int Estim(int source = -1, int settled = 1) { return run->EstimObj(0, kFrame, source, settled); }
    // The centre is allowed ten times the rotation's tolerance, 1e-4 by default. The frame must
    // also be active for both the pose and the focal length.
    void ExpectSolved(double tol = 1e-5) {
        ExpectPose(cam(), kFrame, truth, kCentre, tol, 10 * tol);
        EXPECT_EQ(cam().frameActive[kFrame], 1);
        EXPECT_EQ(lens().focalActive[kFrame], 1);
    }
    Rot3 truth;
    double focal;
};

TEST(FrameEstimation, EstimatesPolishesAndActivates) {
    // A focal length of 0.5 puts the image edge at atan(1 / 0.5), about 63 degrees off the axis,
    // so that view is some 127 degrees wide. The resection must decline it, and the general
    // estimate has to deliver the pose.
    const struct {
        const char* name;
        double depth;
        bool vr;
        double focal;  // 0: the scene's
        int resects;
    } kCases[] = {
        {"resection", 24, false, 0, 1},
        {"resection of a wide view", 12, false, 0, 1},
        {"general estimate for a view wider than the resection searches", 6, false, 0.5, 0},
        {"360VR", 3, true, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A searched focal length, for the view beyond the resection's range.
        const int settled = c.focal ? 0 : 1;
        if (!c.vr) {
            // The resection is tried on a scene of its own, so nothing it writes can help the full
            // estimate below.
            FrameScene r(c.depth, false, c.focal);
            EXPECT_EQ(r.run->EstimChurch(0, kFrame, !settled), c.resects);
        }
        FrameScene s(c.depth, c.vr, c.focal);
        s.lens().lensMode = kLensFixed;
        // The observations were made with the case's focal length; starting from 1 makes the
        // estimate find it.
        if (c.focal) s.lens().focal.assign(s.lens().nFrames, 1);
        const int active = s.cam().nActiveFrames, lensActive = s.lens().nFocalActive;
        ASSERT_EQ(s.Estim(-1, settled), 1);
        s.ExpectSolved();
        EXPECT_EQ(s.cam().nActiveFrames, active + 1);
        EXPECT_EQ(s.lens().nFocalActive, lensActive + 1);
        // Estimating the frame again must succeed without raising the active count a second time.
        ASSERT_EQ(s.Estim(-1, settled), 1);
        EXPECT_EQ(s.cam().nActiveFrames, active + 1) << "an active frame is not counted twice";
        if (c.focal) {
            EXPECT_NEAR(s.lens().focal[kFrame], c.focal, 1e-5);
        }
    }
}

// Points that span less than a plane fix no pose: neither the resection nor the general estimate gives
// one, and the frame stays out of the solve. A flat set is refused by the general estimate alone, as its
// linear fit is not unique, and is left to the resection.
TEST(FrameEstimation, RefusesPointsThatSpanLessThanAPlane) {
    // Each case replaces the scene's points and uses the first few trackers. The estimated column
    // is the result of the full estimate; the general estimate by itself must return 0 for all
    // three.
    const struct {
        const char* name;
        int used;
        Vector (*point)(int i);
        double noisePx;  // keeps the image of a line from being exactly one
        int estimated;
    } kCases[] = {
        {"eight at one place", 8, [](int) { return Vector{1, 20, 0.5}; }, 0, 0},
        {"seven on one line", 7, [](int i) { return Vector{-3.0 + i, 18 + 0.5 * i, 1 - 0.2 * i}; }, 0.5, 0},
        {"ten on one plane", 10, [](int i) { return Vector{-5 + 1.1 * i, 22, 3 * std::cos(2.3 * i)}; }, 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameScene s(24);
        // The constructor left the frame cleared, so the true pose is restored while the new
        // points are observed and cleared again afterwards.
        s.Pose(kFrame, kAngles, kCentre);
        for (int i = 0; i < s.trackers(); ++i) {
            // Trackers beyond the case's count are made inactive, so they add no information.
            s.tracker(i).active = i < c.used;
            s.tracker(i).cur = c.point(i);
            s.Observe(i, s.tracker(i).cur, c.noisePx);
        }
        s.Pose(kFrame, {0, 0, 0}, {0, 0, 0});
        Matrix P;
        EXPECT_EQ(s.run->EstimGenCam(0, kFrame, P), 0);
        EXPECT_EQ(s.Estim(), c.estimated);
        if (c.estimated)
            s.ExpectSolved();
        else
            EXPECT_EQ(s.cam().frameActive[kFrame], 0);
    }
}

TEST(FrameEstimation, FocalFactorByLensMode) {
    // The mode and the settled flag together decide whether the focal length is free: a fixed lens
    // is searched only while unsettled, a zoom even when settled, and a known one not even when
    // unsettled.
    const struct {
        const char* name;
        int mode, settled;
        bool estimated;
    } kCases[] = {
        {"known", kLensKnown, 0, false},
        {"fixed, unsettled", kLensFixed, 0, true},
        {"fixed, settled", kLensFixed, 1, false},
        {"guess, unsettled", kLensGuess, 0, true},
        {"zoom", kLensZoom, 1, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameScene s(24);
        s.lens().lensMode = c.mode;
        // Starts 5 percent off, so a focal length that was estimated can be told from one that was
        // held.
        s.lens().focal[kFrame] = s.focal * 1.05;
        const int result = s.Estim(-1, c.settled);
        if (c.estimated) {
            ASSERT_EQ(result, 1);
            EXPECT_NEAR(s.lens().focal[kFrame], s.focal, 1e-5);
            s.ExpectSolved();
        } else {
            // An exact comparison, since a held focal length must not be touched. The pose is not
            // checked here, because it was computed with the wrong focal length.
            EXPECT_EQ(s.lens().focal[kFrame], s.focal * 1.05);
        }
    }
}

TEST(FrameEstimation, CopiesANeighbourAndKeepsALockedZoom) {
    FrameScene s(24);
    s.lens().lensMode = kLensZoom;
    s.lens().fovLockData.assign(s.lens().nFrames, 0);
    s.lens().fovLockData[kFrame] = s.focal;
    s.lens().focal[kFrame] = 1;
    // The neighbour's pose is close to the truth but not equal to it. The locked value, the
    // frame's own 1 and the neighbour's 3 all differ, so the focal length found at the end shows
    // which one was used.
    s.Pose(kFrame - 1, {kAngles.x + 0.02, kAngles.y - 0.03, kAngles.z}, kCentre + Vector{0.2, 0.1, -0.1});
    s.lens().focal[kFrame - 1] = 3;
    ASSERT_EQ(s.Estim(kFrame - 1), 1);
    EXPECT_EQ(s.lens().focal[kFrame], s.focal) << "the locked value, not the copied one";
    s.ExpectSolved();
    // The scene has frames 0 to 9, so 99 is no valid source and the estimate must fail.
    EXPECT_EQ(s.Estim(99), 0);
}

TEST(FrameEstimation, TripodFramesAndFailures) {
    FrameScene tripod(24);
    tripod.cam().isTripod = 1;
    EXPECT_EQ(tripod.Estim(), 0) << "no far trackers";
    EXPECT_EQ(tripod.cam().frameActive[kFrame], 0);
    for (int i = 0; i < tripod.trackers(); ++i) {
        // A tripod frame is estimated from directions alone. Each point becomes a far one with a
        // unit direction, seen from a camera at the origin, so only the rotation is left to
        // recover.
        tripod.tracker(i).wantFar = 1;
        tripod.tracker(i).cur = vecops::Normalized(tripod.tracker(i).cur - kCentre);
        tripod.Pose(kFrame, kAngles, {0, 0, 0});
        tripod.Observe(i, tripod.tracker(i).cur, 0, true);
    }
    tripod.Pose(kFrame, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(tripod.Estim(), 1);
    ExpectPose(tripod.cam(), kFrame, tripod.truth, {0, 0, 0}, 1e-5);

    FrameScene few(24);
    // Two trackers give four equations, too few for the six unknowns of a pose.
    for (int i = 2; i < few.trackers(); ++i) few.tracker(i).active = 0;
    EXPECT_EQ(few.Estim(), 0);
    EXPECT_EQ(few.cam().frameActive[kFrame], 0);
}

// The turn maps (x, y, z) to (x, -z, y), so (0, 1, 0) becomes (0, 0, 1). An unchanged error shows
// that the camera pose was turned along with the points.
TEST(FixInitialAlignment, TurnsTheSeedAQuarterTurnKeepingItsProjections) {
    FrameScene s(24);
    s.Pose(kFrame, kAngles, kCentre);
    s.tracker(0).cur = {0, 1, 0};
    s.Observe(0, {0, 1, 0});
    // An inactive tracker has no solved position to turn, so its stored value must stay as it is.
    s.tracker(1).active = 0;
    const Vector inactive = s.tracker(1).cur, seen = s.tracker(2).cur;
    const double before = s.run->RMSErr(0, kFrame);
    s.run->FixInitialAlignment(0, kFrame);
    ExpectNear(s.tracker(0).cur, {0, 0, 1}, 1e-15);
    ExpectNear(s.tracker(1).cur, inactive, 0);
    ExpectNear(s.tracker(2).cur, {seen.x, -seen.z, seen.y}, 1e-14);
    EXPECT_NEAR(s.run->RMSErr(0, kFrame), before, 1e-12);
}

}  // namespace

namespace {

// A moving object of either kind seen by camera 0: its frame is estimated in the object's own
// coordinates, converted to solving form and polished there.
TEST(FrameEstimation, MovingObjectsOfBothKinds) {
    for (int kind : {kKindObjInCam, kKindObjInWorld}) {
        SCOPED_TRACE(kind);
        SolverScene scene;
        // The object and its trackers are added before the Crank is created from the scene, since
        // the test then finds them among its objects and points.
        const Pint obj = scene.AddObject();
        for (int i = 0; i < 10; ++i) scene.AddTracker(obj, kEveryFrame);
        scene.AddTracker(0, kEveryFrame);
        Crank run(&scene.phase, &scene.stop);
        ObjTrace& cam = *run.objects[0];
        ObjTrace& o = *run.objects[obj];
        o.kind = kind;
        o.worldSize = 10;
        o.lens->aspect = kAspect;
        RfromTPR(cam.rot[kFrame], {0.05, -0.1, 0.02}, 0);
        cam.pos[kFrame] = {0.3, -0.2, 0.1};
        RfromTPR(o.rot[kFrame], kAngles, kind);
        // Both positions are about 20 units in front of the camera: forward is -z in camera
        // coordinates and +y in the world.
        o.pos[kFrame] = kind == kKindObjInCam ? Vector{0.5, -0.4, -20} : Vector{0.5, 20, -0.4};
        const double q = o.lens->focal[kFrame];
        for (int i = 0; i < 10; ++i) {
            PtTrace& t = *o.points[i];
            const Vector X{-4 + 0.9 * i, 2 * std::sin(1.7 * i), 3 * std::cos(2.3 * i)};
            t.cur = X;
            t.active = 1;
            // An object in camera coordinates needs just its own pose to reach the camera. One in
            // the world goes through its own pose and then the camera's, so the camera pose must
            // be set beforehand.
            const Vector c = kind == kKindObjInCam
                                 ? o.rot[kFrame] * X + o.pos[kFrame]
                                 : cam.rot[kFrame] * (o.rot[kFrame] * X + o.pos[kFrame] - cam.pos[kFrame]);
            EstimScene::Set(t, kFrame, q * c.x / -c.z, -q * kAspect * c.y / -c.z);
        }
        // The true pose is saved before the frame is reset to the identity, from which the
        // estimate starts.
        const Rot3 truth = o.rot[kFrame];
        const Vector centre = o.pos[kFrame];
        o.rot[kFrame] = Rot3Identity();
        o.pos[kFrame] = {0, 0, 0};
        ASSERT_EQ(run.EstimObj(obj, kFrame, -1, 1), 1);
        ExpectPose(o, kFrame, truth, centre, 1e-5, 1e-3);
    }
}

}  // namespace

namespace {

// Through a distorting classic lens: the estimators undistort what they read and distort what they
// predict, so a frame and its points still come out exact.
TEST(FrameEstimation, ThroughADistortingLens) {
    FrameScene s(24);
    // Set before observing, so that the written observations carry the distortion.
    s.lens().model.k = -0.08;
    s.Pose(kFrame, kAngles, kCentre);
    for (int i = 0; i < s.trackers(); ++i) s.Observe(i, s.tracker(i).cur);
    // The other frames get different poses and become active, which gives tracker 0 several
    // viewpoints to be located from.
    for (int f = 0; f < 10; ++f)
        if (f != kFrame) s.Pose(f, {0.01 * f, 0.02 * f, 0}, {0.4 * f, 0, 0.1 * f}, true);
    // Observed again because the other frames have moved since the first pass. It has to come
    // before frame kFrame is cleared, or that frame's observation would be taken from the wrong
    // pose.
    s.Observe(0, s.tracker(0).cur);
    s.Pose(kFrame, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(s.Estim(), 1);
    s.ExpectSolved();
    const Vector point = s.tracker(0).cur;
    // Made inactive so that it counts as unsolved, then located again from its observations in the
    // active frames.
    s.tracker(0).active = 0;
    ASSERT_EQ(s.run->EstimPnt(0, 0, nullptr), 1);
    ExpectNear(s.tracker(0).cur, point, 1e-4);
}

}  // namespace
