/*
 * Checks how a trace is scaled to its world size and how the jiggle functions add random offsets
 * to points, path and rotation. ScaleScene builds a camera with trackers whose positions the tests
 * then set by hand. The jiggle tests copy the global generator first and repeat the expected draws
 * on the copy. Comparing both states afterwards shows that no draw was added or left out, so the
 * order of the Fuzz calls must match the order in the solver.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Jiggle.h"
#include "SolverScene.h"

namespace {

// Camera 0 with n trackers, every frame active at the origin, every tracker active.
struct ScaleScene {
    // Trackers and the solve mode must be in the scene before the Crank is built from it. The path
    // is then moved to the origin, so only positions set by a test add to its extent.
    explicit ScaleScene(int n, int mode = kSolveAuto) {
        for (int i = 0; i < n; ++i) s.AddTracker(0, kEveryFrame, 0.05 * i);
        s.Mode(0, mode);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ObjTrace& cam = Cam();
        cam.frameActive.assign(cam.nFrames, 1);
        for (auto& p : cam.pos) p = {0, 0, 0};
        for (auto& p : cam.points) p->active = 1;
    }
    ObjTrace& Cam() { return *run->objects[0]; }
    // Takes at most as many positions as there are trackers; the index is not checked.
    void Place(const std::vector<Vector>& at) {
        for (size_t i = 0; i < at.size(); ++i) Cam().points[i]->cur = at[i];
    }

    SolverScene s;
    std::unique_ptr<Crank> run;
};

TEST(ObjectScale, TheFactorComesFromThePercentileSpreadAndThePath) {
    const double ws = 10;
    // The factor is 0.6 * ws / spread, or 0.8 * ws / path when the path is longer than the spread.
    // With ws = 10, a spread of 2 gives 3 and a path of 4 gives 2. In the equal-extent case the
    // middle pair by x, (1,0) and (2,2), is sqrt(5) apart; the middle pair by y would be only
    // sqrt(2) apart.
    const struct {
        const char* name;
        std::vector<Vector> trackers;
        double pathLength;  // of the position at frame 4
        double factor;
    } kCases[] = {
        {"two trackers use indices 1 and 0", {{0, 0, 0}, {2, 0, 0}}, 0, 0.6 * ws / 2},
        {"three trackers pick the same one", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, 0},
        {"a path longer than the spread", {{0, 0, 0}, {2, 0, 0}}, 4, 0.8 * ws / 4},
        {"a short path", {{0, 0, 0}, {2, 0, 0}}, 1, 0.6 * ws / 2},
        {"equal extents: the earlier axis",
         {{0, 3, 0}, {1, 0, 0}, {2, 2, 0}, {3, 1, 0}},
         0,
         0.6 * ws / std::sqrt(5.0)},
        {"no spread", {{1, 1, 1}, {1, 1, 1}}, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScaleScene scene(static_cast<int>(c.trackers.size()));
        scene.Cam().worldSize = ws;
        scene.Place(c.trackers);
        scene.Cam().pos[4] = {0, c.pathLength, 0};
        EXPECT_NEAR(scene.Cam().NormalizingScale(), c.factor, 1e-12);
        // A factor of 0 means no scale could be measured, and the call then reports 0 for failure.
        EXPECT_EQ(scene.Cam().NormalizeObjectScale(), c.factor != 0 ? 1 : 0);
    }
}

TEST(ObjectScale, OnlyActiveNearUnlinkedTrackersCountAndSomeModesNeedNoScaling) {
    ScaleScene scene(4);
    scene.Cam().worldSize = 1;
    // The trackers at 50 and -50 would dominate the spread. Once one is far and the other
    // inactive, a spread of 2 remains, giving 0.6 * 1 / 2 = 0.3.
    scene.Place({{0, 0, 0}, {2, 0, 0}, {50, 0, 0}, {-50, 0, 0}});
    scene.Cam().points[2]->wantFar = 1;
    scene.Cam().points[3]->active = 0;
    EXPECT_NEAR(scene.Cam().NormalizingScale(), 0.3, 1e-12);
    scene.Cam().points[1]->linkTrace = scene.Cam().points[0].get();
    EXPECT_EQ(scene.Cam().NormalizeObjectScale(), 0) << "a single measurable tracker";
    for (int mode : {kSolveRefine, kSolveSeedPoints}) {
        ScaleScene refined(2, mode);
        refined.Place({{1, 1, 1}, {1, 1, 1}});
        EXPECT_EQ(refined.Cam().NormalizeObjectScale(), 1) << "no spread, but no scaling needed";
    }
    ScaleScene empty(2);
    empty.Cam().points.clear();
    EXPECT_EQ(empty.Cam().NormalizeObjectScale(), 0) << "no trackers";
}

// One draw per call, mapped to a range around zero: a draw of 0 gives -amp and a draw of 0.5 gives
// 0.
double Fuzz(RRand48& g, double amp) { return amp * (2 * g.Uniform() - 1); }

bool SameState(const RRand48& a, const RRand48& b) { return a.s1 == b.s1 && a.s2 == b.s2 && a.y == b.y; }

TEST(Jiggle, PeggedAxesDrawNothingAndLockedButUnpeggedAxesAreFuzzed) {
    ScaleScene scene(4);
    ObjTrace& cam = scene.Cam();
    cam.worldSize = 2;
    scene.Place({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 5}});
    // One bit per axis: 7 pegs all three and 2 pegs only y, so tracker 1 draws for x and z. An
    // axis lock without a peg does not stop the fuzz, which is why tracker 2 draws three times.
    cam.points[0]->pegLock = 7;
    cam.points[1]->pegLock = 2;
    cam.points[2]->axisLock = 7;
    cam.points[3]->wantFar = 1;
    // Copied before the call, so that the copy makes the same draws from the same state.
    RRand48 expected = jiggle;
    cam.JigglePoints(0.01);
    // The amplitude grows with the world size: 0.01 times 2 is 0.02.
    const double amp = 0.01 * 2;
    EXPECT_EQ(cam.points[0]->cur.x, 1);
    EXPECT_EQ(cam.points[0]->cur.z, 1);
    const double x1 = 2 + Fuzz(expected, amp);
    const double z1 = 2 + Fuzz(expected, amp);
    EXPECT_EQ(cam.points[1]->cur.x, x1);
    EXPECT_EQ(cam.points[1]->cur.y, 2);
    EXPECT_EQ(cam.points[1]->cur.z, z1);
    for (double Vector::*axis : {&Vector::x, &Vector::y, &Vector::z})
        EXPECT_EQ(cam.points[2]->cur.*axis, 3 + Fuzz(expected, amp));
    const Vector& far = cam.points[3]->cur;
    EXPECT_NEAR(std::sqrt(far.x * far.x + far.y * far.y + far.z * far.z), 2, 1e-12)
        << "back at the world size";
    for (int axis = 0; axis < 3; ++axis) Fuzz(expected, amp);  // the far tracker's draws
    EXPECT_TRUE(SameState(jiggle, expected));
    cam.JigglePoints(0);
    EXPECT_TRUE(SameState(jiggle, expected)) << "a value of 0 draws nothing";
}

TEST(Jiggle, PathFuzzSkipsTripodsHoldsAndLockedAxes) {
    ScaleScene scene(2);
    ObjTrace& cam = scene.Cam();
    cam.worldSize = 1;
    cam.isTripod = 1;
    RRand48 expected = jiggle;
    cam.JigglePath(0.5);
    EXPECT_TRUE(SameState(jiggle, expected)) << "a tripod draws nothing";
    cam.isTripod = 0;
    cam.frameActive.assign(cam.nFrames, 0);
    // Three active frames cover three outcomes: frame 2 draws on all axes, frame 3 is a hold and
    // draws nothing, and frame 4 draws only for y. The path starts at the origin, so each position
    // equals its draw.
    cam.frameActive[2] = cam.frameActive[3] = cam.frameActive[4] = 1;
    cam.holdFrame.assign(cam.nFrames, 0);
    cam.holdFrame[3] = 1;
    cam.lockPos.assign(cam.nFrames, {0, 0, 0});
    cam.hardLockBits.assign(cam.nFrames, 0);
    cam.hardLockBits[4] = kLockX | kLockZ;
    // The lock bits count only while constraints are wanted; the last call in this test turns this
    // off and x moves.
    scene.run->wantConstraints = 1;
    cam.JigglePath(0.5);
    const double x2 = Fuzz(expected, 0.5);
    const double y2 = Fuzz(expected, 0.5);
    const double z2 = Fuzz(expected, 0.5);
    EXPECT_EQ(cam.pos[2].x, x2);
    EXPECT_EQ(cam.pos[2].y, y2);
    EXPECT_EQ(cam.pos[2].z, z2);
    EXPECT_EQ(cam.pos[3].x, 0) << "a hold frame";
    EXPECT_EQ(cam.pos[4].x, 0);
    EXPECT_EQ(cam.pos[4].y, Fuzz(expected, 0.5)) << "only the unlocked axis draws";
    EXPECT_EQ(cam.pos[4].z, 0);
    EXPECT_TRUE(SameState(jiggle, expected));
    scene.run->wantConstraints = 0;
    cam.JigglePath(0.5);
    EXPECT_NE(cam.pos[4].x, 0) << "without constraints nothing is locked";
}

TEST(Jiggle, RotationFuzzKeepsALockedRollAndRebuildsTheRotation) {
    ScaleScene scene(2);
    ObjTrace& cam = scene.Cam();
    cam.frameActive.assign(cam.nFrames, 0);
    cam.frameActive[1] = 1;
    cam.rollLocked = 1;
    const Vector start{0.1, 0.2, 0.05};
    RfromTPR(cam.rot[1], start, kKindCamera);
    RRand48 expected = jiggle;
    // The constant is 100 degrees in radians, so a value of 0.02 means an amplitude of 2 degrees.
    const double amp = 0.02 * 1.7453292519943295;
    cam.JiggleRotate(0.02);
    // Braces evaluate their values from left to right, so x draws before y, as in the solver.
    const Vector want{start.x + Fuzz(expected, amp), start.y + Fuzz(expected, amp), start.z};
    EXPECT_TRUE(SameState(jiggle, expected)) << "the locked roll draws nothing";
    Vector got;
    TPRfromR(got, cam.rot[1], kKindCamera);
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);

    // With angles stored, the fuzz starts from them and not from the rotation, which still holds
    // the pose moved above. No angles have to be recovered from a matrix, so the results can be
    // compared exactly.
    cam.angles.assign(cam.nFrames, {0, 0, 0});
    cam.angles[1] = start;
    cam.rollLocked = 0;
    const Vector kept = cam.angles[1];
    cam.JiggleRotate(0.02);
    const Vector moved{kept.x + Fuzz(expected, amp), kept.y + Fuzz(expected, amp),
                       kept.z + Fuzz(expected, amp)};
    EXPECT_EQ(cam.angles[1].x, moved.x);
    EXPECT_EQ(cam.angles[1].z, moved.z);
    Rot3 rebuilt;
    RfromTPR(rebuilt, moved, kKindCamera);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(cam.rot[1].m[i][j], rebuilt.m[i][j]);
}

}  // namespace
