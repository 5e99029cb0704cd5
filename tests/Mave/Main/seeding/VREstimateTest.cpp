/*
 * Checks that the pose of a 360VR camera at one frame can be recovered from tracker directions,
 * with VREstimChurch giving rotation and position and VREstimTrip giving rotation alone. A scene
 * is built from a known pose, whose rotation is kept in truth, and the stored pose is then
 * overwritten with a marker. A successful call must therefore replace the marker, and the failure
 * cases that check the position must leave it exactly as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "EstimScene.h"
#include "Mave/Main/seeding/VRChurch.h"

namespace {

constexpr int kFrame = 5;
const Vector kAngles{0.3, -0.8, 0.2};
const Vector kCentre{0.7, 1.2, -0.4};

// A 360VR camera at frame kFrame seeing near points all around it and, from tracker `nearCount` on, far
// trackers; the frame's pose is then cleared.
struct VRScene : EstimScene {
    VRScene(int nearCount, int farCount) : EstimScene(nearCount + farCount) {
        lens().is360VR = 1;
        Pose(kFrame, kAngles, kCentre);
        for (int i = 0; i < trackers(); ++i) {
            const bool far = i >= nearCount;
            const Vector X =
                far ? 10 * vecops::Normalized({std::cos(2.4 * i), std::sin(2.4 * i), 0.3 * i - 1})
                    : Vector{4 * std::cos(1.9 * i), 5 * std::sin(1.9 * i), 3 * std::cos(0.7 * i + 1)};
            Known(i, X, far);
            ObserveVR(i, X, far);
        }
        // Copied before the next call overwrites the frame's rotation.
        truth = cam().rot[kFrame];
        Pose(kFrame, {0, 0, 0}, {9, 9, 9});
    }
    Rot3 truth;
};

TEST(VRResection, FindsRotationAndPosition) {
    const struct {
        const char* name;
        int nearCount, farCount;
        bool pooled;
    } kCases[] = {
        {"near points", 8, 0, false}, {"near and far points", 5, 4, false}, {"on the pool", 6, 2, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Lives until the end of the iteration, so scene setup and solve both run under the pool.
        std::optional<ScopedPool> pool;
        if (c.pooled) pool.emplace();
        VRScene s(c.nearCount, c.farCount);
        ASSERT_EQ(s.run->VREstimChurch(0, kFrame), 1);
        ExpectPose(s.cam(), kFrame, s.truth, kCentre, 1e-4, 1e-3);
    }
}

TEST(VRResection, FailurePaths) {
    // Five far trackers do not make up for having only two near ones.
    VRScene twoNear(2, 5);
    EXPECT_EQ(twoNear.run->VREstimChurch(0, kFrame), 0);
    ExpectNear(twoNear.cam().pos[kFrame], {9, 9, 9}, 0);

    VRScene onePlace(6, 0);
    // Replaces the scene's spread-out points with one shared place after the directions were
    // observed.
    for (int i = 0; i < onePlace.trackers(); ++i) onePlace.tracker(i).cur = {1, 1, 1};
    EXPECT_EQ(onePlace.run->VREstimChurch(0, kFrame), 0);
    EXPECT_EQ(onePlace.run->VREstimChurch(0, 42), 0);
}

TEST(VRResection, ReflectionsScoreAtLeastTwo) {
    VRScene s(6, 0);
    VRChurchOpt opt(s.cam(), kFrame);
    // Mirror every observed direction: the best orthogonal fit is then a reflection.
    for (Vector& d : opt.directions) d.x = -d.x;
    // The parameters are relative to the centroid in units of radius, so this is the true camera
    // position and only the mirroring spoils the fit.
    const Vector centre = (1 / opt.radius) * (kCentre - opt.centroid);
    opt.params[0] = centre.x, opt.params[1] = centre.y, opt.params[2] = centre.z;
    EXPECT_GE(opt.FOM(), 2.0);
}

TEST(VRTripodEstimate, FindsTheRotationFromFarTrackers) {
    VRScene s(0, 5);
    ASSERT_EQ(s.run->VREstimTrip(0, kFrame), 1);
    // The tripod estimate puts the position at zero, replacing the marker.
    ExpectPose(s.cam(), kFrame, s.truth, {0, 0, 0}, 1e-6);

    const struct {
        const char* name;
        int nearCount, farCount;
    } kCases[] = {{"two far trackers", 3, 2}, {"near trackers only", 6, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VRScene t(c.nearCount, c.farCount);
        EXPECT_EQ(t.run->VREstimTrip(0, kFrame), 0);
        ExpectNear(t.cam().pos[kFrame], {9, 9, 9}, 0);
    }
}

}  // namespace
