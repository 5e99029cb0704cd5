/*
 * Checks that an ObjTrace pose survives conversion to a path transform and back for each kind of
 * trace, and that LockRoll puts an object into world space with its angles stored. The poses are
 * set by hand on traces owned by a Crank.
 */
#include <gtest/gtest.h>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

void ExpectSamePose(const ObjTrace& o, int a, int b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(o.rot[a].m[i][j], o.rot[b].m[i][j], 1e-12) << i << j;
    EXPECT_NEAR(o.pos[a].x, o.pos[b].x, 1e-12);
    EXPECT_NEAR(o.pos[a].y, o.pos[b].y, 1e-12);
    EXPECT_NEAR(o.pos[a].z, o.pos[b].z, 1e-12);
}

TEST(ObjTracePose, PathTransformRoundTripsForEveryKind) {
    SolverScene s;
    const Pint o = s.AddTrackedObject();
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    ObjTrace& obj = *run.objects[o];
    // Every camera frame gets the same pose, and not the identity. An object in its camera can
    // then be read at frame 2 and written at frame 3 with the same result, while a conversion that
    // ignored the camera at one end would show.
    for (int f = 0; f < cam.nFrames; ++f) {
        RfromTPR(cam.rot[f], {0.3, -0.2, 0.1}, 0);
        cam.pos[f] = {4, -2, 7};
    }
    for (int kind : {kKindObjInCam, kKindObjInWorld, kKindCamera}) {
        SCOPED_TRACE(kind);
        ObjTrace& t = kind == kKindCamera ? cam : obj;
        t.kind = kind;
        // The angles need an entry per frame, because the path setter also stores the angles it
        // finds, as the check of frame 3 shows.
        t.angles.assign(t.nFrames, Vector{0, 0, 0});
        RfromTPR(t.rot[2], {-0.4, 1.2, 0.5}, kind);
        t.pos[2] = {1, 2, 3};
        t.SetPathFromTransform(3, t.PathTransform(2));
        ExpectSamePose(t, 3, 2);
        EXPECT_NEAR(t.angles[3].y, 1.2, 1e-12);
    }
    // An object in its camera maps through the camera: its origin lands at the camera's path.
    obj.kind = kKindObjInCam;
    obj.rot[4] = Rot3Identity();
    obj.pos[4] = {0, 0, 0};
    cam.pos[4] = {4, -2, 7};
    const Transform x = obj.PathTransform(4);
    EXPECT_NEAR(x.t[0], 4, 1e-12);
    EXPECT_NEAR(x.t[2], 7, 1e-12);
}

TEST(ObjTracePose, LockRollWorldLocksAndKeepsAngles) {
    SolverScene s;
    const Pint o = s.AddTrackedObject();
    // The size is set on object 0, the camera, before the Crank is built; the tracked object is
    // expected to have it after LockRoll.
    s.SetD(3, 0, 5, 40);
    Crank run(&s.phase, &s.stop);
    ObjTrace& obj = *run.objects[o];
    ASSERT_TRUE(obj.angles.empty());
    obj.LockRoll();
    EXPECT_EQ(obj.rollLocked, 1);
    EXPECT_EQ(obj.kind, kKindObjInWorld);
    EXPECT_EQ(obj.worldSize, 40);
    EXPECT_EQ(obj.angles.size(), 10u);
    EXPECT_EQ(obj.savedAngles.size(), 10u);
    obj.EnforceObjLocks(-1);
    EXPECT_EQ(obj.pos[0].x, 0) << "no lock bits: nothing";
}

}  // namespace
