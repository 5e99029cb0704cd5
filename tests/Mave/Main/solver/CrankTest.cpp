/*
 * Checks what a Crank derives from a scene before any solving: objects, lenses and points, their
 * locks, observation weights, holds and links. Nearly all expectations are read straight after
 * construction, which copies the scene's fields into traces. Scene objects and trackers are
 * addressed by their scene index, and trackerPoints maps a tracker index to its point. Two tests
 * go on to change traces by hand, one to enforce object locks and one to save and restore the
 * solved state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// Frame count of the default scene; the ten-entry weight and index vectors below depend on it.
constexpr int kAllFrames = 10;
TEST(Crank, OneCameraAndAMovingObjectShareTheLens) {
    SolverScene s;
    const Pint o = s.AddObject();
    const TkInt camTracker = s.AddTracker(0, kEveryFrame);
    const TkInt objTracker = s.AddTracker(o, {2, 3, 4});
    Crank run(&s.phase, &s.stop);
    ASSERT_EQ(run.nLenses, 1);
    ASSERT_EQ(run.nObjects, 2);
    const LensTrace& lens = *run.lenses[0];
    EXPECT_EQ(lens.nFrames, kAllFrames);
    EXPECT_EQ(lens.camTrace, run.objects[0].get());
    EXPECT_EQ(lens.objs, (std::vector<ObjTrace*>{run.objects[0].get(), run.objects[1].get()}));
    EXPECT_EQ(run.objects[0]->kind, kKindCamera);
    EXPECT_EQ(run.objects[1]->kind, kKindObjInCam);
    EXPECT_EQ(run.objects[1]->lens, &lens);
    EXPECT_EQ(run.trackerPoints[camTracker], run.objects[0]->points[0].get());
    EXPECT_EQ(run.trackerPoints[objTracker], run.objects[1]->points[0].get());
    EXPECT_EQ(run.objects[1]->nObservations, 3);
    EXPECT_EQ(run.objects[1]->points[0]->firstActive, 2);
    EXPECT_EQ(run.objects[1]->points[0]->lastActive, 4);
    // distanceScale = weight / n · observations / n.
    EXPECT_DOUBLE_EQ(run.objects[0]->distanceScale, 1.0 / 10 * (10.0 / 10));
    // The lens sums observations per frame over its objects, 1 + 0.3, and divides by ten frames
    // times two objects, giving 0.065.
    EXPECT_DOUBLE_EQ(lens.fovLockScale, (10.0 / 10 + 3.0 / 10) / 20);
    EXPECT_EQ(run.worldSizes.size(), 63u);
    // The slots exist only when the parallel server has threads, so the expectation follows the
    // machine the test runs on.
    EXPECT_EQ(run.rmsSlots == nullptr, ParallelServer::numThreads() == 0);
}

TEST(Crank, DistanceLocksAndFrozenFrames) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    // The lock bits decide which frames count. The distance key at frame 0 also reaches frame 3,
    // yet unlocked frame 5 ends with target and weight 0.
    s.Lock(0, {2, 3}, kLockDistance);
    s.Lock(0, {6}, kLockFrozen);
    for (int field : {52, 53}) KeyAccessor(1, &s.app, 3, 0, field).DeleteKeys(0, 8, 0);
    // Weight keys are in decibels: 80 becomes 10, while 0 means a hard lock rather than no lock.
    s.Keyed(3, 0, 52, 2, 0);
    s.Keyed(3, 0, 52, 3, 80);
    s.Keyed(3, 0, 53, 0, 12);
    Crank run(&s.phase, &s.stop);
    const ObjTrace& t = *run.objects[0];
    ASSERT_EQ(t.hardDistance.size(), 10u);
    EXPECT_EQ(t.hardDistance[2], 1) << "weight 0: a hard lock";
    EXPECT_EQ(t.hardDistance[3], 0);
    EXPECT_NEAR(t.distanceWeight[3], 10, 1e-9);
    EXPECT_EQ(t.distanceTarget[3], 12);
    EXPECT_EQ(t.distanceTarget[5], 0) << "unlocked frames are cleared";
    EXPECT_EQ(t.distanceWeight[5], 0);
    EXPECT_EQ(t.frozenFrame, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(Crank, LocksMakeAMovingObjectWorldLockedAndTripodsKeepOnlyAngles) {
    // A lock counts only if the object's mode can use it. Mode 2, the tripod, drops position bits,
    // so a lone X lock leaves the object relative to the camera, whereas X with pan keeps the pan
    // and makes it world-locked.
    const struct {
        const char* name;
        int mode, bits;
        int kind;
        bool hasLockPos, hasLockAng;
    } kCases[] = {
        {"no locks", 0, 0, kKindObjInCam, false, false},
        {"position lock", 0, kLockX | kLockZ, kKindObjInWorld, true, false},
        {"tripod position lock", 2, kLockX, kKindObjInCam, false, false},
        {"tripod pan lock", 2, kLockX | kLockPan, kKindObjInWorld, false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SolverScene s;
        const Pint o = s.AddTrackedObject();
        s.Mode(o, c.mode);
        // The object's own world size takes effect once it is world-locked; until then it reads
        // 100.
        s.SetD(3, 0, 5, 250);
        // The list starts with the X, Y, Z position, followed by three angles: lockPos.z reads the
        // 3 and lockAng.y the 0.2.
        if (c.bits) s.Lock(o, {3, 4}, c.bits, {1, 2, 3, 0.1, 0.2, 0.3, 2, 0});
        Crank run(&s.phase, &s.stop);
        const ObjTrace& t = *run.objects[o];
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.worldSize, c.kind == kKindObjInWorld ? 250 : 100);
        EXPECT_EQ(!t.lockPos.empty(), c.hasLockPos);
        EXPECT_EQ(!t.lockAng.empty(), c.hasLockAng);
        if (c.hasLockPos) {
            EXPECT_EQ(t.lockBits[3], c.bits);
            EXPECT_EQ(t.lockBits[2], 0);
            EXPECT_EQ(t.lockPos[4].z, 3);
            EXPECT_EQ(t.hardLockBits[3], c.bits) << "no soft-lock weight: hard";
        }
        if (c.hasLockAng) {
            EXPECT_EQ(t.lockAng[3].y, 0.2);
        }
    }
}

TEST(Crank, SoftLockWeightsComeFromDecibelsAndSoftenTheLock) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    s.Lock(0, {1, 2}, kLockY | kLockRoll, {0, 5, 0, 0, 0, 0.5, 2, 0});
    KeyAccessor(1, &s.app, 3, 0, 43).DeleteKeys(0, 8, 0);
    s.Keyed(3, 0, 43, 0, 0);
    s.Keyed(3, 0, 43, 2, 80);
    Crank run(&s.phase, &s.stop);
    const ObjTrace& t = *run.objects[0];
    // The weights stand channel after channel with nFrames entries each, so channel 1, the Y lock,
    // begins at offset nFrames.
    const double* y = &t.softLockWeight[1 * t.nFrames];
    EXPECT_EQ(y[0], 0);
    EXPECT_NEAR(y[2], 10.0, 1e-9);
    // Both bits are locked on frame 2, but the Y weight of 10 takes Y out of the hard set. Roll
    // has no such weight and stays in.
    EXPECT_EQ(t.hardLockBits[2], kLockRoll) << "Y is soft at frame 2";
    ObjTrace& m = *run.objects[0];
    // Enforcement passes over inactive frames. Frame 1 has the same lock but is not marked active,
    // so its Y remains 0.
    m.frameActive[2] = 1;
    RfromTPR(m.rot[2], {0.1, 0.2, 0.3}, 0);
    // Soft locks are applied here as well as hard ones: Y goes exactly to 5. Only the locked angle
    // is replaced, so pan keeps 0.1 while roll goes from 0.3 to 0.5.
    m.EnforceObjLocks(-1);
    EXPECT_EQ(m.pos[2].y, 5);
    Vector a;
    TPRfromR(a, m.rot[2], 0);
    EXPECT_NEAR(a.x, 0.1, 1e-12);
    EXPECT_NEAR(a.z, 0.5, 1e-12);
    EXPECT_EQ(m.pos[1].y, 0) << "inactive frames are left alone";
}

TEST(Crank, TransitionFadesTrackersInAndOut) {
    SolverScene s;
    // A transition of 3 ramps in steps of 1/(3 + 1). A tracker starting at frame 4 gets 0.25, 0.5
    // and 0.75 before reaching 1, and one about to vanish goes down the same way. The ends of the
    // shot do not fade, as the full tracker shows.
    s.SetI(3, 0, 17, 3);
    const TkInt full = s.AddTracker(0, kEveryFrame);
    const TkInt late = s.AddTracker(0, {4, 5, 6, 7, 8, 9});
    const TkInt gap = s.AddTracker(0, {0, 1, 2, 3, 4, 6, 7, 8, 9});
    Crank run(&s.phase, &s.stop);
    auto weights = [&](TkInt t) {
        std::vector<float> w;
        for (int k = 0; k < kAllFrames; ++k) w.push_back(run.trackerPoints[t]->Weight(k));
        return w;
    };
    EXPECT_EQ(weights(full), std::vector<float>(kAllFrames, 1.0f));
    EXPECT_EQ(weights(late), (std::vector<float>{0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}));
    EXPECT_EQ(weights(gap), (std::vector<float>{1, 1, 0.75f, 0.5f, 0.25f, 0, 0.25f, 0.5f, 0.75f, 1}));
}

TEST(Crank, HoldsClearNearTrackersAndKeepFarOnes) {
    SolverScene s;
    // With no transition, a held frame drops straight to 0 for the near tracker: frames 3, 4, 5, 8
    // and 9 go, leaving 5 of 10 active.
    s.SetI(3, 0, 17, 0);
    const TkInt near = s.AddTracker(0, kEveryFrame);
    const TkInt far = s.AddTracker(0, kEveryFrame);
    s.SetI(2, far, 22, 1);
    s.Lock(0, {3, 4, 5}, kLockHold);
    s.Lock(0, {8, 9}, kLockHold);
    Crank run(&s.phase, &s.stop);
    const ObjTrace& cam = *run.objects[0];
    ASSERT_EQ(cam.holds.size(), 2u);
    EXPECT_EQ(cam.holds[0]->first, 3);
    // The end is exclusive, as frames 3 to 5 are held. holdIndex gives the span number per frame,
    // or -1 outside the holds.
    EXPECT_EQ(cam.holds[0]->end, 6);
    EXPECT_EQ(cam.holds[1]->first, 8);
    EXPECT_EQ(cam.holdIndex, (std::vector<int>{-1, -1, -1, 0, 0, 0, -1, -1, 1, 1}));
    for (int k = 0; k < kAllFrames; ++k) {
        const bool held = cam.holdIndex[k] >= 0;
        EXPECT_EQ(run.trackerPoints[near]->Weight(k), held ? 0.0f : 1.0f) << k;
        EXPECT_EQ(run.trackerPoints[far]->Weight(k), 1.0f) << k;
    }
    EXPECT_EQ(run.trackerPoints[near]->nActive, 5);
}

TEST(Crank, HoldFadesWithATransition) {
    const struct {
        const char* name;
        std::initializer_list<int> held;
        std::vector<float> weights;
        // Counts the frames whose weight is not 0. A hold at either end of the shot has one ramp
        // instead of two, so two of its four frames are cleared and 8 remain.
        int active;
    } kCases[] = {
        // In over [3, 5) by (5 - i)/3, out over [5, 7) by (i - 4)/3; nothing is left between.
        {"inside", {3, 4, 5, 6}, {1, 1, 1, 2 / 3.0f, 1 / 3.0f, 1 / 3.0f, 2 / 3.0f, 1, 1, 1}, 10},
        {"at the start", {0, 1, 2, 3}, {0, 0, 1 / 3.0f, 2 / 3.0f, 1, 1, 1, 1, 1, 1}, 8},
        {"at the end", {6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 2 / 3.0f, 1 / 3.0f, 0, 0}, 8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SolverScene s;
        s.SetI(3, 0, 17, 2);
        const TkInt t = s.AddTracker(0, kEveryFrame);
        s.Lock(0, c.held, kLockHold);
        Crank run(&s.phase, &s.stop);
        std::vector<float> w;
        for (int k = 0; k < kAllFrames; ++k) w.push_back(run.trackerPoints[t]->Weight(k));
        EXPECT_EQ(w, c.weights);
        EXPECT_EQ(run.trackerPoints[t]->nActive, c.active);
    }
}

TEST(Crank, RollingShutterCorrectsObservationsUnlessSolved) {
    SolverScene s;
    s.SetI(1, 0, 107, 1);
    s.SetD(1, 0, 108, 0.5);
    const TkInt t = s.AddTracker(0, kEveryFrame, 0.0, 0.4, 0.0, 0.1);
    // Starts at -0.5 and rises 0.1 per frame, so frame 1 stands at -0.4 and mirrors the other
    // tracker's frame 0.
    const TkInt below = s.AddTracker(0, kEveryFrame, 0.0, -0.5, 0.0, 0.1);
    Crank run(&s.phase, &s.stop);
    // The 0.01 from 0.25 x 0.4 x 0.1, divided by 1.025, is about 0.00976, so 0.4 reads about
    // 0.3902. That equals 0.4 / 1.025: the shift allows for the motion during the shift itself.
    EXPECT_FLOAT_EQ(run.trackerPoints[t]->V(0), 0.4f - 0.25f * 0.4f * 0.1f / 1.025f);
    // Below the centre the previous frame gives the difference; frame 0 falls back on the next one.
    EXPECT_FLOAT_EQ(run.trackerPoints[below]->V(1), -0.4f + 0.25f * 0.4f * 0.1f / 1.025f);
}

TEST(Crank, LinksWithinAndAcrossObjects) {
    SolverScene s;
    const Pint o = s.AddObject();
    const TkInt a = s.AddTracker(0, kEveryFrame);
    const TkInt b = s.AddTracker(0, kEveryFrame);
    const TkInt c = s.AddTracker(o, kEveryFrame);
    const TkInt zwt = s.AddTracker(0, kEveryFrame);
    const TkInt d = s.AddTracker(o, kEveryFrame);
    // This field keeps the tracker from being traced, so its trackerPoints entry is null and must
    // be tested before use.
    s.SetI(2, zwt, 36, 1);
    s.SetI(2, a, 24, b);
    s.SetD(2, a, 25, 2.5);
    s.SetI(2, c, 24, b);
    s.SetI(2, d, 24, zwt);
    Crank run(&s.phase, &s.stop);
    const PtTrace& pa = *run.trackerPoints[a];
    EXPECT_EQ(pa.linkTrace, run.trackerPoints[b]);
    EXPECT_EQ(pa.linkObj, 0);
    EXPECT_EQ(pa.linkDist, 2.5);
    EXPECT_EQ(run.trackerPoints[b]->nLinkedFrom, 1) << "only the other object's link counts";
    EXPECT_EQ(run.trackerPoints[c]->linkObj, 0);
    // A link to another object's tracker fixes the point on all three axes (bits 1 + 2 + 4),
    // unlike the link within the camera, which carries a distance.
    EXPECT_EQ(run.trackerPoints[c]->axisLock, 7);
    EXPECT_EQ(run.trackerPoints[zwt], nullptr);
    EXPECT_EQ(run.trackerPoints[d]->linkObj, -1);
    // The object still has a master because c links to the camera's b; d adds nothing to that.
    EXPECT_EQ(run.LinkMaster(o), 0) << "a link to an untraced tracker names no object";
}

TEST(Crank, SaveAndRestoreBringBackTheSolvedState) {
    SolverScene s;
    const Pint o = s.AddTrackedObject();
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    LensTrace& lens = *run.lenses[0];
    cam.pos[2] = {1, 2, 3};
    lens.focal[2] = 1.5;
    lens.model.k = 0.1;
    run.objects[o]->points[0]->cur = {4, 5, 6};
    // Save takes the camera path, the lens and the points together. Changes made after it are lost
    // at Restore.
    run.Save();
    cam.pos[2] = {7, 8, 9};
    lens.focal[2] = 2;
    lens.model.k = -0.2;
    // Not set before Save, so Restore has to bring back the initial 1.
    lens.focalScale = 3;
    run.objects[o]->points[0]->cur = {0, 0, 0};
    run.Restore();
    EXPECT_EQ(cam.pos[2].z, 3);
    EXPECT_EQ(lens.focal[2], 1.5);
    EXPECT_EQ(lens.model.k, 0.1);
    EXPECT_EQ(lens.focalScale, 1);
    EXPECT_EQ(run.objects[o]->points[0]->cur.y, 5);
}

}  // namespace
