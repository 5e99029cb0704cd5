/*
 * Checks that EstimPnt and EstimVRPnt recover a tracker's 3D point from its image positions over
 * several frames with known camera poses. The tests project a chosen point into each frame, run
 * the estimate and compare the tracker's cur with that point. A success returns 1 and marks the
 * tracker active; a failure returns 0 and must leave it inactive. The cases cover near, far and
 * pegged trackers, moving objects, spherical shots, and inputs that don't determine a point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EstimScene.h"

namespace {

// Ten frames of a camera sliding along x and turning a little, every frame active.
struct TrackScene : EstimScene {
    TrackScene() : EstimScene(3) {
        // The sideways slide gives the rays a baseline, without which depth can't be found; the
        // small turns make the rotations matter too.
        for (int f = 0; f < 10; ++f) Pose(f, {0.02 * f, -0.03 * f, 0.01}, {0.5 * f, 0.1 * f, 0}, true);
    }
    int Estim(int i) { return run->EstimPnt(0, i, &cache); }
    int EstimVR(int i) { return run->EstimVRPnt(0, i, &cache); }
    // Shared by all estimates of one scene. The failure tests build a new scene for each case, so
    // nothing cached carries over from one case to the next.
    EstimPntCache cache;
};

// Cameras at zero angles look along world +y.
const Vector kPoint{2, 20, 1};

void Dropped(TrackScene& s) { s.tracker(0).isDisabled = 1; }
void OneUsedFrame(TrackScene& s) {
    // Frame 0 alone stays active, and a single viewing ray leaves the depth open.
    for (int f = 1; f < 10; ++f) s.SetActive(f, false);
}

// Frames 0 and 1 alone, turned exactly half a turn apart about x, both seeing the tracker dead ahead.
void HalfTurnApart(TrackScene& s) {
    for (int f = 0; f < 10; ++f) s.SetActive(f, f < 2);
    s.cam().rot[0] = Rot3Identity();
    // The rotations take world to camera and the camera looks along its -z, so the world
    // directions are (0, 0, -1) at frame 0 and (0, 0, 1) at frame 1. Their sum is exactly zero,
    // which leaves no mean direction to normalise.
    s.cam().rot[1] = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    s.Set(s.tracker(0), 0, 0, 0);
    s.Set(s.tracker(0), 1, 0, 0);
}

TEST(PointTriangulation, RecoversThePointExactlyAndToTheNoise) {
    for (double noise : {0.0, 0.5}) {
        SCOPED_TRACE(noise);
        TrackScene s;
        s.Observe(0, kPoint, noise);
        ASSERT_EQ(s.Estim(0), 1);
        ExpectNear(s.tracker(0).cur, kPoint, noise == 0 ? 1e-4 : 0.3);
        EXPECT_EQ(s.tracker(0).active, 1);
        EXPECT_EQ(s.tracker(0).segStart, 0);
    }
}

TEST(PointTriangulation, FailurePathsLeaveTheTraceAlone) {
    const struct {
        const char* name;
        void (*setUp)(TrackScene&);
    } kCases[] = {
        {"dropped", Dropped},
        {"one used frame", OneUsedFrame},
        {"behind the cameras",
         [](TrackScene& s) {
             // The cameras look along +y, so the rays of these image positions can only meet at a
             // negative depth.
             s.Observe(0, {2, -20, 1});
         }},
        {"beyond ten world sizes",
         [](TrackScene& s) {
             // The limit becomes 10 * 0.5 = 5, while kPoint is about 20 away from the cameras.
             s.cam().worldSize = 0.5;
             s.Observe(0, kPoint);
         }},
        {"far tracker seen nowhere",
         [](TrackScene& s) {
             s.tracker(0).wantFar = 1;
             for (int f = 0; f < 10; ++f) s.SetActive(f, false);
         }},
        {"nan weights only",
         [](TrackScene& s) {
             // Each frame has three values in obs, and the third is the weight. The image
             // positions stay valid, so only the weights can cause the failure.
             for (int f = 0; f < 10; ++f)
                 s.tracker(0).obs[3 * f + 2] = std::numeric_limits<float>::quiet_NaN();
         }},
        {"far tracker whose directions cancel",
         [](TrackScene& s) {
             s.tracker(0).wantFar = 1;
             for (int f = 0; f < 10; ++f) s.SetActive(f, f < 2);
             HalfTurnApart(s);
         }},
        {"object index", [](TrackScene& s) { s.cam().points.clear(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TrackScene s;
        s.Observe(0, kPoint);
        // A marker value, set before the case's own setup, that shows whether a failed estimate
        // wrote to the point.
        s.tracker(0).cur = {7, 7, 7};
        // Runs after the default observation, so a case can overwrite it or switch off the frames
        // it used.
        c.setUp(s);
        // This case has removed the trackers, so the checks on tracker 0 further down would read
        // past the end of the list. Only the return values are tested, for a missing point and for
        // a missing object.
        if (s.cam().points.empty()) {
            EXPECT_EQ(s.Estim(0), 0);
            EXPECT_EQ(s.run->EstimPnt(5, 0, nullptr), 0);
            continue;
        }
        EXPECT_EQ(s.Estim(0), 0);
        ExpectNear(s.tracker(0).cur, {7, 7, 7}, 0);
        EXPECT_EQ(s.tracker(0).active, 0);
        EXPECT_EQ(s.tracker(0).segStart, -1);
    }
}

TEST(PointTriangulation, PeggedAndFarTrackers) {
    TrackScene s;
    PtTrace& t = s.tracker(0);
    // All axes pegged: the lock point, even with no used frame.
    t.pegLock = 7;
    t.lockPos = {1, 2, 3};
    for (int f = 0; f < 10; ++f) s.SetActive(f, false);
    ASSERT_EQ(s.Estim(0), 1);
    ExpectNear(t.cur, {1, 2, 3}, 0);
    // No frame was used, so segStart keeps its initial -1 even though the estimate succeeded.
    EXPECT_EQ(t.segStart, -1);
    for (int f = 0; f < 10; ++f) s.SetActive(f, true);

    // A far tracker: the mean viewing direction at world size; a pegged axis is set before the scaling.
    PtTrace& far = s.tracker(1);
    const Vector direction = vecops::Normalized({0.3, 1, -0.2});
    s.Observe(1, direction, 0, true);
    far.wantFar = 1;
    ASSERT_EQ(s.Estim(1), 1);
    ExpectNear(far.cur, 10 * direction, 1e-4);
    far.active = 0;
    far.pegLock = 1;
    far.lockPos = {0, 0, 0};
    ASSERT_EQ(s.Estim(1), 1);
    // The pegged x replaces that component of the direction first, and the vector is then brought
    // back to world size 10. The result keeps its full length instead of losing the x share.
    ExpectNear(far.cur, 10 * vecops::Normalized({0, direction.y, direction.z}), 1e-4);

    // Pegged x and y with a free z: x and y come from the lock point.
    PtTrace& half = s.tracker(2);
    s.Observe(2, kPoint);
    // Bits 1 and 2 peg x and y; the 0 in the lock point's z is not used.
    half.pegLock = 3;
    half.lockPos = {5, 6, 0};
    ASSERT_EQ(s.Estim(2), 1);
    EXPECT_EQ(half.cur.x, 5);
    EXPECT_EQ(half.cur.y, 6);
    // The pegged x and y don't fit the observed rays, yet z still has to come out close to the
    // observed point's.
    EXPECT_NEAR(half.cur.z, kPoint.z, 1e-3);
}

TEST(PointTriangulation, MovingObjectsOfBothKinds) {
    for (int kind : {kKindObjInCam, kKindObjInWorld}) {
        SCOPED_TRACE(kind);
        SolverScene scene;
        const Pint obj = scene.AddTrackedObject();
        Crank run(&scene.phase, &scene.stop);
        ObjTrace& cam = *run.objects[0];
        ObjTrace& o = *run.objects[obj];
        LensTrace& lens = *o.lens;
        lens.aspect = kAspect;
        o.kind = kind;
        o.worldSize = 10;
        const Vector X{1, -0.5, 0.7};
        PtTrace& t = *o.points[0];
        for (int f = 0; f < o.nFrames; ++f) {
            RfromTPR(cam.rot[f], {0.01 * f, 0.02 * f, 0}, 0);
            cam.pos[f] = {0.2 * f, 0, 0};
            RfromTPR(o.rot[f], {0.05 * f, 0.1 * f, 0}, kind);
            // Both choices keep the object 15 in front of the camera: along -z in camera space for
            // one kind, along +y in world space for the other.
            o.pos[f] = kind == kKindObjInCam ? Vector{0.3 * f, 0, -15} : Vector{0.3 * f, 15, 0};
            o.frameActive[f] = 1;
            // The first kind's pose leads straight into camera space. The second goes through the
            // world, so the camera's position and rotation have to be applied as well.
            const Vector c = kind == kKindObjInCam ? o.rot[f] * X + o.pos[f]
                                                   : cam.rot[f] * (o.rot[f] * X + o.pos[f] - cam.pos[f]);
            const double q = lens.focal[f];
            // Perspective division by -c.z, since visible points have negative z. The vertical
            // value is also scaled by the aspect and negated.
            EstimScene::Set(t, f, q * c.x / -c.z, -q * kAspect * c.y / -c.z);
        }
        ASSERT_EQ(run.EstimPnt(obj, 0, nullptr), 1);
        ExpectNear(t.cur, X, 1e-4);
    }
}

TEST(VRPointTriangulation, RecoversNearAndFarPoints) {
    TrackScene s;
    s.lens().is360VR = 1;
    s.ObserveVR(0, {3, -2, 4});  // behind and beside the camera path: the sphere sees it
    ASSERT_EQ(s.EstimVR(0), 1);
    ExpectNear(s.tracker(0).cur, {3, -2, 4}, 1e-4);
    EXPECT_EQ(s.tracker(0).segStart, 0);

    const Vector direction = vecops::Normalized({-0.2, 0.5, 1});
    s.ObserveVR(1, direction, true);
    s.tracker(1).wantFar = 1;
    ASSERT_EQ(s.EstimVR(1), 1);
    // A far point is a direction scaled to the world size, which is 10 here.
    ExpectNear(s.tracker(1).cur, 10 * direction, 1e-5);
}

TEST(VRPointTriangulation, FailurePaths) {
    const struct {
        const char* name;
        void (*setUp)(TrackScene&);
    } kCases[] = {
        {"dropped", Dropped},
        {"one used frame", OneUsedFrame},
        {"camera at rest: parallel rays",
         [](TrackScene& s) {
             // The poses must be reset before the point is observed again, so that the
             // observations match the resting camera. All ten rays then coincide and have no
             // baseline.
             for (int f = 0; f < 10; ++f) s.Pose(f, {0, 0, 0}, {0, 0, 0}, true);
             s.ObserveVR(0, {3, -2, 4});
         }},
        {"behind the first camera",
         [](TrackScene& s) {
             s.ObserveVR(0, {3, -2, 4});
             // Moving U by 1 is half a turn of longitude, and negating V mirrors the latitude, so
             // frame 0's ray points the opposite way. The sign test keeps U within -1 to 1: 0.3
             // becomes -0.7, and -0.3 becomes 0.7.
             s.Set(s.tracker(0), 0, s.tracker(0).U(0) > 0 ? s.tracker(0).U(0) - 1 : s.tracker(0).U(0) + 1,
                   -s.tracker(0).V(0));
         }},
        {"far directions cancel",
         [](TrackScene& s) {
             s.tracker(0).wantFar = 1;
             for (int f = 0; f < 10; ++f) s.SetActive(f, f < 2);
             HalfTurnApart(s);
         }},
        {"nan weight far",
         [](TrackScene& s) {
             s.tracker(0).wantFar = 1;
             for (int f = 0; f < 10; ++f)
                 s.tracker(0).obs[3 * f + 2] = std::numeric_limits<float>::quiet_NaN();
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TrackScene s;
        s.ObserveVR(0, {3, -2, 4});
        // The setup comes after the good observation, so each failure is due to what the case
        // changes.
        c.setUp(s);
        EXPECT_EQ(s.EstimVR(0), 0);
        EXPECT_EQ(s.tracker(0).active, 0);
    }
}

}  // namespace
