/*
 * Checks the conversion of a pose between the solver's own format and the estimate format, in both
 * directions. Objects are expressed against their camera, while a camera keeps its position and
 * only has its angles recomputed from its rotation. The conversions overwrite the pose in place,
 * so the tests go there and back to show that nothing is lost.
 */
#include <gtest/gtest.h>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

void ExpectNear(const Vector& a, const Vector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
    EXPECT_NEAR(a.z, b.z, 1e-12);
}

struct FormatScene : SolverScene {
    FormatScene() { object = AddTrackedObject(); }
    Pint object;
};

TEST(SolveFormats, ObjectInCameraTakesTheCameraCentreInItsFrame) {
    FormatScene s;
    Crank run(&s.phase, &s.stop);
    ObjTrace& o = *run.objects[s.object];
    ASSERT_EQ(o.kind, kKindObjInCam);
    // Without rotation, changing between the two formats just negates the position: (0, 0, -5)
    // becomes (0, 0, 5) and back again.
    o.rot[2] = Rot3Identity();
    o.pos[2] = {0, 0, -5};
    run.ToEstimateFormat(s.object, 2);
    ExpectNear(o.pos[2], {0, 0, 5});
    run.ToSolvingFormat(s.object, 2);
    ExpectNear(o.pos[2], {0, 0, -5});
}

TEST(SolveFormats, ObjectInWorldRoundTripsAgainstItsCamera) {
    FormatScene s;
    Crank run(&s.phase, &s.stop);
    ObjTrace& o = *run.objects[s.object];
    ObjTrace& cam = *run.objects[0];
    o.kind = kKindObjInWorld;
    // Sized to one entry per frame, because the test reads angles by frame index.
    o.angles.assign(o.nFrames, Vector{0, 0, 0});
    o.rot[1] = cam.rot[1] = Rot3Identity();
    cam.pos[1] = {0, -10, 0};
    run.ToEstimateFormat(s.object, 1);
    ExpectNear(o.pos[1], {0, -10, 0});
    const Vector a{0.2, -0.7, 1.1};
    RfromTPR(o.rot[3], a, 2);
    RfromTPR(cam.rot[3], {0.3, 0.1, -0.4}, 0);
    o.pos[3] = {1, 2, 3};
    cam.pos[3] = {-4, 5, 6};
    // The calls with -1, -1 cover all objects but only active frames, so frame 3 has to be marked
    // first.
    o.frameActive[3] = 1;
    Vector objectToCamera;
    TPRfromR(objectToCamera, cam.rot[3] * o.rot[3], 2);
    run.ToEstimateFormat(-1, -1);
    ExpectNear(o.angles[3], objectToCamera);
    run.ToSolvingFormat(-1, -1);
    ExpectNear(o.pos[3], {1, 2, 3});
    ExpectNear(o.angles[3], a);
    // An inactive frame is converted only when named.
    ExpectNear(o.pos[1], {0, -10, 0});
}

TEST(SolveFormats, CamerasOnlyRefreshTheirAngles) {
    FormatScene s;
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    // The nines are stale on purpose: they must be replaced by the angles that rotation 4 was
    // built from.
    cam.angles.assign(cam.nFrames, Vector{9, 9, 9});
    RfromTPR(cam.rot[4], {0.1, 0.2, 0.3}, 0);
    cam.pos[4] = {1, 2, 3};
    run.ToEstimateFormat(0, 4);
    ExpectNear(cam.pos[4], {1, 2, 3});
    ExpectNear(cam.angles[4], {0.1, 0.2, 0.3});
}

}  // namespace
