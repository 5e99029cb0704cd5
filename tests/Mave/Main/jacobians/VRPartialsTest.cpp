#include <gtest/gtest.h>

#include "FiniteDifferences.h"

namespace {

bool MeasureVR(PartialsScene& s, MeasurementRows& rows) {
    return MeasureVRObservation(*s.run, s.MeasuredIndex(), kMeasuredFrame, 0, rows);
}

TEST(VRPartials, EveryBlockMatchesFiniteDifferencesForEveryPoseAndLockCase) {
    unsigned seed = 100;
    for (const auto& c : kPoseCases) {
        SCOPED_TRACE(c.name);
        PartialsScene s(c.setup, seed++);
        s.Lens().is360VR = 1;
        ExpectFiniteDifferences(PoseAndPointUnknowns(s), [&s](MeasurementRows& rows) { return MeasureVR(s, rows); });
    }
}

// A camera at the origin looking down −z with unit weights, seeing its point at (x, y, z).
struct VRCamera {
    VRCamera(Vector point, float u, float v) : s(PartialsSetup{}) {
        ObjTrace& cam = s.Camera();
        cam.rot[kMeasuredFrame] = Rot3Identity();
        cam.pos[kMeasuredFrame] = {0, 0, 0};
        cam.errScale = 1;
        PtTrace& pt = s.Point();
        pt.cur = point;
        pt.obs[3 * kMeasuredFrame] = u;
        pt.obs[3 * kMeasuredFrame + 1] = v;
        pt.obs[3 * kMeasuredFrame + 2] = 1;
    }
    bool Measure() { return MeasureVR(s, rows); }

    PartialsScene s;
    MeasurementRows rows;
};

TEST(VRPartials, ResidualsOnTheTangentPlaneOfTheObservedRay) {
    VRCamera centre({0.01, 0, -1}, 0, 0);
    ASSERT_TRUE(centre.Measure());
    EXPECT_NEAR(centre.rows.residual[0], -0.01 / std::sqrt(1.0001), 1e-15);
    EXPECT_NEAR(centre.rows.residual[1], 0, 1e-15);

    // u = −1 and u = +1 are one ray, straight behind the camera.
    VRCamera left({0.2, 0.1, 2}, -1, 0.1f), right({0.2, 0.1, 2}, 1, 0.1f);
    ASSERT_TRUE(left.Measure() && right.Measure());
    EXPECT_NEAR(left.rows.residual[0], right.rows.residual[0], 1e-12);
    EXPECT_NEAR(left.rows.residual[1], right.rows.residual[1], 1e-12);

    // A point behind the camera along the observed ray reads as on it.
    VRCamera behind({0, 0, 3}, 0, 0);
    ASSERT_TRUE(behind.Measure());
    EXPECT_EQ(behind.rows.residual[0], 0);
    EXPECT_EQ(behind.rows.residual[1], 0);
}

TEST(VRPartials, APointAtTheCameraCentreOrADamagedWeightAddsNothing) {
    VRCamera atCentre({0, 0, 0}, 0.1f, 0.2f);
    EXPECT_FALSE(atCentre.Measure());
    VRCamera damaged({0.1, 0, -1}, 0.1f, 0.2f);
    damaged.s.Point().obs[3 * kMeasuredFrame + 2] = std::nanf("");
    EXPECT_FALSE(damaged.Measure());
}

}  // namespace
