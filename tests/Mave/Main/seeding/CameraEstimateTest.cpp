/*
 * Recovers the camera of one frame from trackers at known positions, in two ways. The general
 * estimate yields a projection matrix that Orthogonalize splits into focal length, rotation and
 * centre, while the tripod estimate finds rotation and focal factor from far trackers alone. Both
 * tests project points through a known pose and compare the result with it. Failure cases check
 * that too little information is refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EstimScene.h"

namespace {

constexpr int kFrame = 2;
const Vector kAngles{-0.1, 0.25, 0.08};
const Vector kCentre{1, -1.5, 0.5};

TEST(GeneralCameraEstimate, RecoversPoseAndFocalLength) {
    EstimScene s(8);
    s.Pose(kFrame, kAngles, kCentre);
    for (int i = 0; i < s.trackers(); ++i) {
        // The points vary in all three axes. Points on a single plane would not determine a
        // general projection matrix.
        const Vector X{-4 + 1.1 * i, 12 + 3 * std::sin(1.7 * i), 3 * std::cos(2.3 * i)};
        s.Known(i, X);
        s.Observe(i, X);
    }
    const Rot3 truth = s.cam().rot[kFrame];
    Matrix P;
    ASSERT_EQ(s.run->EstimGenCam(0, kFrame, P), 1);
    double focal = 0;
    Rot3 rot;
    Vector pos;
    s.run->Orthogonalize(P, 0, kFrame, &focal, rot, pos);
    EXPECT_NEAR(focal, s.lens().focal[kFrame], 1e-4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(rot.m[i][j], truth.m[i][j], 1e-5) << i << j;
    ExpectNear(pos, kCentre, 1e-4);

    // Five observed trackers are too few.
    for (int i = 5; i < s.trackers(); ++i) s.tracker(i).active = 0;
    // Each observation gives two equations, so five give 10, one short of the 11 unknowns of a
    // projection matrix.
    EXPECT_EQ(s.run->EstimGenCam(0, kFrame, P), 0);
}

// Far trackers around the view of frame kFrame of a tripod camera with the given focal factor.
struct TripodScene : EstimScene {
    // The true pose and focal must be in place while the trackers are projected. Afterwards both
    // are overwritten with wrong values, so an estimate that does nothing cannot pass.
    explicit TripodScene(double focal, double noisePx = 0) : EstimScene(8) {
        cam().isTripod = 1;
        lens().focal[kFrame] = focal;
        Pose(kFrame, kAngles, {0, 0, 0});
        const Rot3 Rt = Transposed(cam().rot[kFrame]);
        for (int i = 0; i < trackers(); ++i) {
            // Camera rays spread over most of the image.
            const double u = -0.8 + 0.22 * i, v = 0.7 * std::sin(2.1 * i);
            // Inverts the projection: image u at focal f is the ray x = u / f at depth 1. With u =
            // -0.8 and f = 1.8, x is about -0.444 before normalising.
            const Vector X = 10 * (Rt * vecops::Normalized({u / focal, -v / (focal * kAspect), -1}));
            Known(i, X, true);
            Observe(i, X, noisePx, true);
        }
        truth = cam().rot[kFrame];
        Pose(kFrame, {0, 0, 0}, {1, 1, 1});
        lens().focal[kFrame] = 1;
    }
    Rot3 truth;
};

TEST(TripodEstimate, FindsRotationAndFocalFactorFromFarTrackers) {
    const struct {
        const char* name;
        double focal, noisePx, tolerance;
    } kCases[] = {
        {"normal lens", 1.8, 0, 1e-5},
        {"long lens", 6, 0, 1e-5},
        {"wider than 127 degrees", 0.3, 0, 1e-5},
        {"half-pixel noise", 1.8, 0.5, 5e-3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TripodScene s(c.focal, c.noisePx);
        ASSERT_EQ(s.run->EstimTrip(0, kFrame, 1), 1);
        // The tolerance is relative and ten times looser than the pose's: for focal 1.8 it is
        // 1.8e-4 without noise and 0.09 with it.
        EXPECT_NEAR(s.lens().focal[kFrame], c.focal, c.tolerance * c.focal * 10);
        ExpectPose(s.cam(), kFrame, s.truth, {0, 0, 0}, c.tolerance);
    }
}

TEST(TripodEstimate, KnownFocalAndFailures) {
    TripodScene s(1.8);
    // The constructor left 1 here. With the last argument 0 the stored factor is used and must
    // come back unchanged.
    s.lens().focal[kFrame] = 1.8;
    ASSERT_EQ(s.run->EstimTrip(0, kFrame, 0), 1);
    EXPECT_EQ(s.lens().focal[kFrame], 1.8);
    ExpectPose(s.cam(), kFrame, s.truth, {0, 0, 0}, 1e-5);

    const struct {
        const char* name;
        void (*setUp)(TripodScene&);
    } kCases[] = {
        {"one far observation",
         [](TripodScene& s) {
             for (int i = 1; i < s.trackers(); ++i) s.tracker(i).obs[3 * kFrame + 2] = 0;
         }},
        {"near trackers are ignored",
         [](TripodScene& s) {
             for (int i = 1; i < s.trackers(); ++i) s.tracker(i).wantFar = 0;
         }},
        {"all points at one place",
         [](TripodScene& s) {
             // One image point fixes one direction only; the turn about that ray stays free.
             for (int i = 0; i < s.trackers(); ++i) s.Set(s.tracker(i), kFrame, 0.1, 0.1);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TripodScene t(1.8);
        c.setUp(t);
        EXPECT_EQ(t.run->EstimTrip(0, kFrame, 1), 0);
        // {1, 1, 1} is the wrong position left by the constructor, so an exact match shows the
        // failure wrote nothing there.
        ExpectNear(t.cam().pos[kFrame], {1, 1, 1}, 0);
    }
}

}  // namespace
