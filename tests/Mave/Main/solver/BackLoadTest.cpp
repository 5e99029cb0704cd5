/*
 * Checks how a finished solve is written back into the scene: camera and object paths, tracker
 * points, far and zero-weighted changes, messages and world size. WriteScene builds a scene and a
 * run whose traces hold a made-up solution, so no solving takes place. A test adjusts the traces,
 * calls BackLoadObj or BackLoadAll, and reads the scene back through the phase. FinalMapping
 * supplies the transform from solved space to scene space that many expected values are built
 * from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "SolverScene.h"

namespace {

constexpr double kDeg = M_PI / 180;

// A scene solved through a writing phase: the run's traces are given a known solution, every frame
// active, and BackLoadObj writes it into the scene.
struct WriteScene {
    // The camera's trackers are added first, then the moving object's.
    explicit WriteScene(int trackers = 2, int movingObject = 0) {
        for (int i = 0; i < trackers; ++i) s.AddTracker(0, kEveryFrame, 0.1 * i, -0.1 * i);
        if (movingObject) {
            object = s.AddObject();
            for (int i = 0; i < trackers; ++i) s.AddTracker(object, kEveryFrame, -0.1 * i, 0.2);
        }
        // The callback captures this, so a WriteScene must stay where it was constructed.
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
    }
    // Builds a new run from the scene as it stands. Scene settings such as mode, locks and frame
    // range therefore have to be made before this call, and changes to the traces after it, since
    // they would be overwritten here.
    Crank& Run() {
        run = std::make_unique<Crank>(&pass, &s.stop);
        for (auto& o : run->objects) {
            o->frameActive.assign(o->nFrames, 1);
            o->nActiveFrames = o->nFrames;
            // Frame 0 gets the identity rotation and position {1, 2, 3}; later frames differ, so a
            // path written to the wrong frame would show.
            for (int k = 0; k < o->nFrames; ++k) {
                RfromTPR(o->rot[k], {0.01 * k, 0.02 * k, -0.01 * k}, o->kind);
                o->pos[k] = {1.0 + k, 2.0, 3.0 - k};
            }
            for (auto& p : o->points) {
                p->active = 1;
                p->cur = {1, 2, 3};
            }
        }
        return *run;
    }
    ObjTrace& Obj(int o) { return *run->objects[o]; }
    Transform Path(int o, int frame) {
        Transform x;
        pass.GetObjTrans(o, frame, x, nullptr);
        return x;
    }
    HexKey Key(int o, int frame) {
        HexKey key{};
        pass.GetObjHex(o, frame, key, 0);
        return key;
    }

    // The order matters: pass points into s, and run points to both, so run has to be destroyed
    // first and s last.
    SolverScene s;
    PassThruPhase pass{&s.app};
    std::unique_ptr<Crank> run;
    Pint object = -1;
    std::vector<std::string> messages;
};

void ExpectTransformNear(const Transform& a, const Transform& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.r[i][j], b.r[i][j], 1e-9) << i << "," << j;
        EXPECT_NEAR(a.t[i], b.t[i], 1e-9) << i;
    }
}

void ExpectVectorNear(const Vector& a, const Vector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

Rot3 CameraRot(double tilt, double pan, double roll) {
    Rot3 r;
    RfromTPR(r, {tilt * kDeg, pan * kDeg, roll * kDeg}, kKindCamera);
    return r;
}

TEST(BackLoad, ARefinedCameraIsWrittenExactlyAsSolved) {
    WriteScene w;
    w.s.Mode(0, kSolveRefine);
    Crank& run = w.Run();
    // Every need is set, yet the mapping must still be the identity because the camera is in
    // refine mode.
    run.objects[0]->csNeeds = 7;
    Transform X;
    run.FinalMapping(0, X);
    ExpectTransformNear(X, TransformFromRot3(Rot3Identity(), {0, 0, 0}));
    run.objects[0]->hpixError = 0.75;
    run.BackLoadObj(0);
    for (int k : {0, 4, 9})
        ExpectTransformNear(w.Path(0, k), TransformFromRot3(w.Obj(0).rot[k], w.Obj(0).pos[k]));
    ExpectVectorNear(w.pass.GetTrackerSolvePos(0), {1, 2, 3});
    EXPECT_EQ(w.pass.GetSolverSceneError(0), 0.75);
    EXPECT_TRUE(run.droppedTrackers.empty());
}

TEST(BackLoad, ACameraNeedingOrientationTakesTheSeedOrientation) {
    const struct {
        const char* name;
        int rollLocked, needs;
        Vector angles;  // expected at the first active frame, degrees
        bool atSeedPosition;
    } kCases[] = {
        {"roll locked: the seed's pan only", 1, 2, {5, 10, 3}, false},
        {"free roll: the seed's whole orientation", 0, 2, {-4, 10, 7}, false},
        {"free roll and origin: the seed's pose", 0, 6, {-4, 10, 7}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteScene w;
        Crank& run = w.Run();
        ObjTrace& cam = w.Obj(0);
        // Makes trace 1 the first active frame, so the seed has to be met there and not at frame
        // 0.
        cam.frameActive[0] = 0;
        // Differs from the seed in all three angles, so the expected values show their source: {5,
        // 10, 3} keeps the solved tilt and roll and takes only the pan of 10 from the seed.
        cam.rot[1] = CameraRot(5, 30, 3);
        cam.rollLocked = c.rollLocked;
        cam.csNeeds = c.needs;
        cam.seedXf = TransformFromRot3(CameraRot(-4, 10, 7), {7, 8, 9});
        run.BackLoadObj(0);
        Transform X;
        run.FinalMapping(0, X);
        // Without an origin need the solution turns about the scene origin.
        const Vector position = c.atSeedPosition ? Vector{7, 8, 9} : MapNoTrans(cam.pos[1], X);
        ExpectTransformNear(w.Path(0, 1),
                            TransformFromRot3(CameraRot(c.angles.x, c.angles.y, c.angles.z), position));
        EXPECT_EQ(w.Key(0, 0).val, 1) << "an inactive frame gets a placeholder";
    }
}

TEST(BackLoad, AMovingObjectNeedingAnOriginHasItsTrackerCentroidAtTheOrigin) {
    WriteScene w(2, 1);
    Crank& run = w.Run();
    ObjTrace& o = w.Obj(w.object);
    // The points {1, 2, 3} and {3, 2, 1} have their centroid at {2, 2, 2}; subtracting it gives
    // {-1, 0, 1} and {1, 0, -1}.
    o.csNeeds = 4;
    o.points[0]->cur = {1, 2, 3};
    o.points[1]->cur = {3, 2, 1};
    // The camera goes first, as the object's expected path is built on the camera path already in
    // the scene.
    run.BackLoadObj(0);
    run.BackLoadObj(w.object);
    ExpectVectorNear(w.pass.GetTrackerSolvePos(o.points[0]->tracker), {-1, 0, 1});
    ExpectVectorNear(w.pass.GetTrackerSolvePos(o.points[1]->tracker), {1, 0, -1});
    // The object's path: its pose in the camera, moved by the centroid, then the camera's written path.
    const Transform unmap = TransformFromRot3(Rot3Identity(), {2, 2, 2});
    ExpectTransformNear(w.Path(w.object, 3),
                        unmap * TransformFromRot3(Transposed(o.rot[3]), o.pos[3]) * w.Path(0, 3));
}

TEST(BackLoad, AWorldLockedObjectFollowsItsCameraMappingWithAWarning) {
    WriteScene w(2, 1);
    // Has to precede Run, which is where the object's trace gets its kind from the lock.
    w.s.Lock(w.object, {2}, kLockX);
    Crank& run = w.Run();
    ObjTrace& o = w.Obj(w.object);
    ASSERT_EQ(o.kind, kKindObjInWorld);
    ObjTrace& cam = w.Obj(0);
    cam.csNeeds = 4;
    cam.seedXf = TransformFromRot3(Rot3Identity(), {0, 0, 0});
    o.angles.clear();
    run.BackLoadObj(0);
    run.BackLoadObj(w.object);
    Transform Xc;
    run.FinalMapping(0, Xc);
    // The first solved position has x = 1 and the seed has x = 0, so the shift is -1.
    EXPECT_NEAR(Xc.t[0], -1, 1e-12) << "the camera's first position moves to the seed's";
    ExpectTransformNear(w.Path(w.object, 3), TransformFromRot3(Transposed(o.rot[3]), o.pos[3]) * Xc);
    EXPECT_EQ(w.messages.front(),
              "Potential hazard: the camera for Object01 is being repositioned/reoriented for "
              "default constraints, even though Object01 may have world-mode constraints.");
}

TEST(BackLoad, SkippedFramesOfASteppedSolveGetPlaceholders) {
    WriteScene w;
    w.s.Range(0, 10, 14);
    // A step of 2 over frames 10 to 14 leaves three solved frames, 10, 12 and 14, which become
    // traces 0 to 2.
    w.s.SetI(1, 0, 122, 2);
    for (int f : {10, 12, 14}) w.s.AddTracker(0, {f});
    Crank& run = w.Run();
    ASSERT_EQ(w.Obj(0).nFrames, 3);
    run.BackLoadObj(0);
    // A solved frame carries val 2, and a placeholder carries val 1.
    for (int f : {10, 12, 14}) EXPECT_EQ(w.Key(0, f).val, 2) << f;
    for (int f : {11, 13}) {
        const HexKey key = w.Key(0, f);
        EXPECT_EQ(key.val, 1) << f;
        EXPECT_EQ(key.keytypes, 63) << f;
    }
}

TEST(BackLoad, SolvedAnglesAreUnwrappedOntoThePreviousSolvedKey) {
    WriteScene w;
    w.s.Mode(0, kSolveRefine);
    Crank& run = w.Run();
    ObjTrace& cam = w.Obj(0);
    // The keys are expected to come from these angles, in radians, and no longer from rot.
    cam.angles.assign(cam.nFrames, {0, 0, 0});
    cam.angles[0] = {0, 170 * kDeg, 0};
    cam.frameActive[1] = 0;
    cam.angles[2] = {0, -175 * kDeg, 0};
    cam.angles[3] = {0, 175 * kDeg, 0};
    cam.angles[4] = {0, -175 * kDeg, 0};
    cam.lockBits.assign(cam.nFrames, 0);
    cam.lockBits[4] = kLockPan;
    run.BackLoadObj(0);
    EXPECT_NEAR(w.Key(0, 0).pan / kDeg, 170, 1e-9);
    EXPECT_EQ(w.Key(0, 1).val, 1);
    // -175 and 185 are the same direction, but 185 is only 15 away from the last solved key at
    // 170.
    EXPECT_NEAR(w.Key(0, 2).pan / kDeg, 185, 1e-9) << "the placeholder in between does not count";
    // 175 is already within 10 of 185, so no turn is added.
    EXPECT_NEAR(w.Key(0, 3).pan / kDeg, 175, 1e-9);
    // Unwrapping against 175 would have given 185.
    EXPECT_NEAR(w.Key(0, 4).pan / kDeg, -175, 1e-9) << "a locked pan keeps its own value";
    ExpectVectorNear({w.Key(0, 2).x, w.Key(0, 2).y, w.Key(0, 2).z}, cam.pos[2]);
}

TEST(BackLoad, TrackersAreSolvedMadeFarZeroWeightedOrDropped) {
    const struct {
        const char* name;
        int noFarConvert;
        bool zwt;
    } kCases[] = {{"disabled trackers become zero-weighted", 2, true},
                  {"otherwise they are unsolved", 1, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteScene w(4);
        Crank& run = w.Run();
        ObjTrace& cam = w.Obj(0);
        // The value 2 lets disabled trackers become zero-weighted; with 1 they are dropped as
        // unsolved.
        cam.noFarConvert = c.noFarConvert;
        cam.csNeeds = 4;
        cam.seedXf = TransformFromRot3(Rot3Identity(), {0, 0, 0});
        cam.isTripod = 0;
        PtTrace& far = *cam.points[0];
        far.wantFar = 1;
        far.cur = {0, 0, cam.worldSize};
        PtTrace& runaway = *cam.points[1];
        // A point a thousand world sizes away is too distant to keep, so it ends up unsolved and
        // in the dropped list.
        runaway.cur = {1000 * cam.worldSize, 0, 0};
        PtTrace& disabled = *cam.points[2];
        disabled.active = 0;
        disabled.isDisabled = 1;
        w.s.Weight(far.tracker, 0, 60);
        run.BackLoadAll();
        // Fetched after writing, and combined below with the traces' cur values, which therefore
        // have to remain in solved space.
        const Transform X = [&] {
            Transform x;
            run.FinalMapping(0, x);
            return x;
        }();
        EXPECT_EQ(w.pass.GetTrackerGotFar(far.tracker), 1);
        EXPECT_NEAR(w.pass.GetTrackerWeight(far.tracker, 0), 15, 1e-9) << "60 dB less 12 dB: a quarter";
        // A far point is a direction, so it is rotated but not shifted.
        ExpectVectorNear(w.pass.GetTrackerSolvePos(far.tracker), MapNoTrans(far.cur, X));
        EXPECT_EQ(run.madeFarTrackers, std::vector<int>{far.tracker});
        EXPECT_EQ(w.pass.GetTrackerIsSolved(runaway.tracker), 0);
        EXPECT_EQ(w.pass.IsZWT(disabled.tracker), c.zwt ? 1 : 0);
        const std::vector<int> zwt = c.zwt ? std::vector<int>{disabled.tracker} : std::vector<int>{};
        const std::vector<int> dropped =
            c.zwt ? std::vector<int>{runaway.tracker} : std::vector<int>{runaway.tracker, disabled.tracker};
        EXPECT_EQ(run.zwtTrackers, zwt);
        EXPECT_EQ(run.droppedTrackers, dropped);
        const PtTrace& near = *cam.points[3];
        const Vector expected = MapNoTrans(near.cur, X);
        // A near point also takes the translation: x is 1 in the solve and the shift is -1, so it
        // lands at 0.
        ExpectVectorNear(w.pass.GetTrackerSolvePos(near.tracker),
                         {expected.x + X.t[0], expected.y + X.t[1], expected.z + X.t[2]});
        // Looks for an exact match anywhere in the list, because other messages may come before
        // it.
        auto said = [&](const std::string& text) {
            for (const auto& m : w.messages)
                if (m == text) return true;
            return false;
        };
        EXPECT_TRUE(said("**** Changed 1 trackers to 'far' with reduced weight. ****"));
        // With nothing made zero-weighted the message must be absent, not sent with a count of 0.
        EXPECT_EQ(said("**** Made 1 trackers ZWT. ****"), c.zwt);
    }
}

TEST(BackLoad, FilteringAPathChannelWarns) {
    for (const int mode : {0x40, 0x10, 0x01, 0x80}) {
        WriteScene w;
        w.s.SetI(3, 0, 54, mode);
        w.Run().BackLoadObj(0);
        const bool warned =
            std::find(w.messages.begin(), w.messages.end(),
                      "Be careful: filtering path of Camera01. This INCREASES errors.") != w.messages.end();
        // Of the four modes tried, only 0x01 and 0x80 touch the path; the other two must stay
        // silent.
        EXPECT_EQ(warned, mode == 0x01 || mode == 0x80) << mode;
    }
}

TEST(BackLoad, AChangedWorldSizeIsWrittenIntoTheScene) {
    WriteScene w;
    Crank& run = w.Run();
    ObjTrace& cam = w.Obj(0);
    const double original = w.s.app.GetD(3, 0, 5);
    // A ratio of 1.0005 is off by half a thousandth, which counts as unchanged.
    cam.worldSize = cam.origWorldSize * 1.0005;
    run.BackLoadObj(0);
    EXPECT_EQ(w.s.app.GetD(3, 0, 5), original) << "within a thousandth: kept";
    // Doubling is well past that tolerance, so the same run now has to store the new size.
    cam.worldSize = cam.origWorldSize * 2;
    run.BackLoadObj(0);
    EXPECT_EQ(w.s.app.GetD(3, 0, 5), cam.worldSize);
}

}  // namespace
