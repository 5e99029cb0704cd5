/*
 * Checks how a similarity, a scale s followed by a rigid transform, is applied to solved traces.
 * The first two tests call ApplyAlign on one hand-filled camera trace and compare trackers, frame
 * poses and lens distance keys with values worked out from copies taken before the call. The last
 * test goes through PALGroup::MainApply, where a linked object has to follow the camera and a
 * shared lens must not be scaled per object. AlignTraces supplies the camera, with one tracker for
 * each rule that ApplyAlign treats differently.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AlignScene.h"
#include "Mave/Main/solver/ParmTrace.h"

namespace {

void ExpectNear(const Vector& got, const Vector& want, double tolerance, const char* what) {
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(vecops::At(got, a), vecops::At(want, a), tolerance) << what << " axis " << a;
}

// Camera 0 with five trackers: near, far, pegged on y and z, pegged but linked, inactive; frame 5
// inactive; an anamorphic camera with two known distance keys.
struct AlignTraces {
    // Scene parameters and keys are set before the Crank is built from the scene; everything after
    // that is written straight into the traces, so no solve is needed.
    AlignTraces() {
        for (int i = 0; i < 5; ++i) s.AddTracker(0, kEveryFrame);
        s.SetI(3, 0, 138, kLensAnamorphic6);
        s.SetI(3, 0, 269, kParmKnown);
        // Clears the track first, so that the two keys added next are the only ones and the test
        // can count on exactly two.
        KeyAccessor(1, &s.app, 3, 0, 268).DeleteKeys(0, 8, 0);
        s.Keyed(3, 0, 268, 0, 1.5);
        s.Keyed(3, 0, 268, 9, 2.5);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ObjTrace& o = *run->objects[0];
        o.worldSize = 7;
        const Vector points[5] = {{1, 2, 3}, {0, 4, 3}, {-1, 0.5, 2}, {2, -1, 1}, {9, 9, 9}};
        for (int i = 0; i < 5; ++i) {
            o.points[i]->cur = points[i];
            o.points[i]->active = i < 4;
        }
        o.points[1]->wantFar = 1;
        // Both trackers get the same lock on y and z. Only the link set on tracker 3 below tells
        // them apart, so a different result can come from nothing else.
        for (int i : {2, 3}) {
            o.points[i]->pegLock = kLockY | kLockZ;
            o.points[i]->lockPos = {10, 20, 30};
        }
        o.points[3]->linkObj = 0;
        // Position and rotation both vary with k, so a frame given another frame's pose would show
        // up.
        for (int k = 0; k < o.nFrames; ++k) {
            o.frameActive[k] = k != 5;
            o.pos[k] = {0.5 * k, 1, -2};
            RfromTPR(o.rot[k], {0.2, 0.05 * k, -0.1}, 0);
        }
    }
    ObjTrace& Camera() { return *run->objects[0]; }

    // Must stay declared before run: members are destroyed in reverse order, and the Crank was
    // handed pointers to the phase and stop flag in here.
    SolverScene s;
    std::unique_ptr<Crank> run;
};

TEST(ApplyAlign, MovesPointsPosesAndLensTrackAndRoundTrips) {
    AlignTraces a;
    ObjTrace& o = a.Camera();
    ASSERT_NE(o.lens->anamorphTrace, nullptr);
    std::vector<Vector> points, positions;
    std::vector<Rot3> rotations;
    // Copies, because ApplyAlign overwrites the traces in place and the expected values need the
    // old state.
    for (auto& p : o.points) points.push_back(p->cur);
    for (int k = 0; k < o.nFrames; ++k) {
        positions.push_back(o.pos[k]);
        rotations.push_back(o.rot[k]);
    }
    const double s = 2.5;
    const Transform xf = Similarity({0.3, -0.5, 1.1}, {1, -2, 3});
    // Scale first, then rotate and translate. The other order would scale the translation {1, -2,
    // 3} as well.
    auto moved = [&](const Vector& p) { return vecops::Map(vecops::Scale(s, p), xf); };

    o.ApplyAlign(s, xf);
    ExpectNear(o.points[0]->cur, moved(points[0]), 1e-12, "near tracker");
    // A far tracker is a direction, so neither s nor the translation enters. {0, 4, 3} has length
    // 5 and becomes {0, 0.8, 0.6}, rotated and stretched to the world size 7.
    ExpectNear(o.points[1]->cur, vecops::Scale(7, vecops::Normalized(MapNoTrans(points[1], xf))), 1e-12,
               "far tracker: rotated only, at the world size");
    // Only x follows the similarity; y and z return to 20 and 30 from lockPos.
    ExpectNear(o.points[2]->cur, {moved(points[2]).x, 20, 30}, 1e-12, "pegged axes back at the lock point");
    ExpectNear(o.points[3]->cur, moved(points[3]), 1e-12, "a linked tracker keeps every moved axis");
    ExpectNear(o.points[4]->cur, points[4], 0, "inactive tracker");
    for (int k = 0; k < o.nFrames; ++k) {
        SCOPED_TRACE(k);
        const bool active = k != 5;
        ExpectNear(o.pos[k], active ? moved(positions[k]) : positions[k], 1e-12, "position");
        // The rotation is multiplied on the right and carries no scale, so the frame's matrix
        // stays a pure rotation.
        const Rot3 want = active ? rotations[k] * Rot3FromTransform(xf) : rotations[k];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(o.rot[k].m[r][c], want.m[r][c], 1e-12);
    }
    // A reference, so the checks after the second ApplyAlign see the track's new values. The keys
    // go 1.5 to 3.75 and 2.5 to 6.25, then back.
    const ParmTrace& track = *o.lens->anamorphTrace;
    ASSERT_EQ(track.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(track.keys[0].value, 1.5 * s);
    EXPECT_DOUBLE_EQ(track.keys[1].value, 2.5 * s);

    // The inverse needs s as well as xf: ApplyAlign scales before it maps, so the translation that
    // undoes the move has to be divided by s.
    o.ApplyAlign(1 / s, InverseSimilarity(s, xf));
    // Trackers 1 and 2 are left out because their first move loses information: the far one its
    // distance, the pegged one its y and z. Tracker 1 returns as {0, 5.6, 4.2}, not {0, 4, 3}.
    for (int i : {0, 3}) ExpectNear(o.points[i]->cur, points[i], 1e-9, "round trip");
    ExpectNear(o.points[1]->cur, vecops::Scale(7, vecops::Normalized(points[1])), 1e-9,
               "far direction at world size");
    for (int k = 0; k < o.nFrames; ++k) ExpectNear(o.pos[k], positions[k], 1e-9, "round trip position");
    EXPECT_NEAR(track.keys[1].value, 2.5, 1e-12);
}

TEST(ApplyAlign, TripodPositionsAreScaledOnlyAndIdentityRenormalisesFarTrackers) {
    const struct {
        const char* name;
        int tripod;
        double s;
        Transform xf;
    } kCases[] = {
        {"tripod", 1, 3, Similarity({0.4, 0.2, -0.3}, {5, 5, 5})},
        {"identity", 0, 1, Similarity({0, 0, 0}, {0, 0, 0})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AlignTraces a;
        ObjTrace& o = a.Camera();
        // Set on the trace after the Crank is built, so the same scene serves both cases.
        o.isTripod = c.tripod;
        const Vector far = o.points[1]->cur, position = o.pos[2];
        const Rot3 rotation = o.rot[2];
        o.ApplyAlign(c.s, c.xf);
        // Frame 2 starts at {1, 1, -2}; the tripod case expects {3, 3, -6}, without the
        // translation {5, 5, 5}. The rotation is still applied in full below.
        ExpectNear(o.pos[2], vecops::Scale(c.s, position), 1e-12, "position");
        const Rot3 want = rotation * Rot3FromTransform(c.xf);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.rot[2].m[r][k], want.m[r][k], 1e-12);
        ExpectNear(o.points[1]->cur, vecops::Scale(7, vecops::Normalized(MapNoTrans(far, c.xf))), 1e-12,
                   "far");
        // The lock acts even under the identity: y was 0.5 before the call.
        EXPECT_EQ(o.points[2]->cur.y, 20);
    }
}

// A moving object whose trackers link to the camera's moves with it; the lens track they share is
// scaled once, and world sizes follow a free scale.
TEST(ApplyAlign, MainApplyMovesDependantsAndScalesTheSharedLensTrackOnce) {
    SolverScene s;
    const TkInt camTracker = s.AddTracker(0, kEveryFrame);
    const Pint object = s.AddObject();
    const TkInt objTracker = s.AddTracker(object, kEveryFrame);
    // This link makes the camera the object's link master, which the test asserts before relying
    // on it.
    s.SetI(2, objTracker, 24, camTracker);
    s.SetI(3, 0, 138, kLensAnamorphic6);
    s.SetI(3, 0, 269, kParmKnown);
    KeyAccessor(1, &s.app, 3, 0, 268).DeleteKeys(0, 8, 0);
    s.Keyed(3, 0, 268, 0, 2);
    Crank run(&s.phase, &s.stop);
    ASSERT_EQ(run.LinkMaster(object), 0);
    ObjTrace& cam = *run.objects[0];
    ObjTrace& obj = *run.objects[object];
    ASSERT_EQ(cam.lens, obj.lens);
    ASSERT_NE(cam.lens->anamorphTrace, nullptr);
    for (ObjTrace* o : {&cam, &obj}) {
        o->worldSize = 10;
        o->points[0]->active = 1;
        o->points[0]->cur = {1, 1, 1};
    }
    PALGroup group(&run, 0, 1);
    // The call names object 0 only; the object has to follow through its link.
    group.MainApply(0, 2, Similarity({0, 0, 0.5}, {1, 0, 0}));
    EXPECT_EQ(cam.worldSize, 20);
    EXPECT_EQ(obj.worldSize, 20);
    const Vector want = vecops::Map({2, 2, 2}, Similarity({0, 0, 0.5}, {1, 0, 0}));
    ExpectNear(obj.points[0]->cur, want, 1e-12, "dependant");
    ExpectNear(cam.points[0]->cur, want, 1e-12, "aligned");
    // 2 becomes 4. Scaling once per object that uses the lens would give 8.
    EXPECT_DOUBLE_EQ(cam.lens->anamorphTrace->keys[0].value, 4) << "scaled once, not twice";
}

}  // namespace
