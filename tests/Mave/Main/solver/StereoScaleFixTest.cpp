#include <gtest/gtest.h>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

void ExpectNear(const Vector& a, const Vector& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// A stereo camera pair whose interocular distance channel is set (0.065 at every frame), each eye with a
// tracker; frames 2 to 5 solved with the eyes 2 apart.
struct ScaledRig : SolverScene {
    ScaledRig() {
        right = AddRightEye();
        SetI(1, 0, 84, 1);
        Keyed(1, 0, 90, 0, 0.065);
        AddTracker(0, kEveryFrame);
        AddTracker(right, kEveryFrame);
        run = std::make_unique<Crank>(&phase, &stop);
        for (int k : {0, 1}) {
            ObjTrace& o = *run->objects[k];
            for (int f = 2; f <= 5; ++f) {
                o.rot[f] = Rot3Identity();
                o.pos[f] = {k * 2.0 + f, 1, -3};
                o.frameActive[f] = 1;
            }
            o.nActiveFrames = 4;
            o.points[0]->cur = {4, 5, -20};
            o.points[0]->active = 1;
        }
    }
    ObjTrace& eye(int k) { return *run->objects[k]; }

    Pint right = 1;
    std::unique_ptr<Crank> run;
};

TEST(StereoScaleFix, ACameraPairTakesItsInterocularDistance) {
    ScaledRig rig;
    ASSERT_EQ(rig.run->lenses[0]->stereoConstraints, 1);
    rig.run->StereoScaleFix();
    const double s = 0.065 / 2;
    // Scaled about the right eye's position at frame 2 (a tie of active frames goes to the partner).
    const Vector pivot{4, 1, -3};
    for (int f = 2; f <= 5; ++f) {
        ExpectNear(rig.eye(1).pos[f], pivot + s * (Vector{2.0 + f, 1, -3} - pivot), 1e-12);
        EXPECT_NEAR(vecops::Length(rig.eye(1).pos[f] - rig.eye(0).pos[f]), 0.065, 1e-12);
    }
    ExpectNear(rig.eye(0).points[0]->cur, pivot + s * (Vector{4, 5, -20} - pivot), 1e-12);
    EXPECT_EQ(rig.eye(0).stereoScaled, 1);
    EXPECT_EQ(rig.eye(1).stereoScaled, 1);

    // Already at its distance: nothing moves. A solved rig is left alone.
    const Vector before = rig.eye(0).pos[3];
    rig.run->StereoScaleFix();
    ExpectNear(rig.eye(0).pos[3], before, 1e-12);
    ScaledRig solved;
    solved.eye(0).stereoSolved = 1;
    solved.run->StereoScaleFix();
    ExpectNear(solved.eye(0).pos[3], {3, 1, -3}, 0);
}

}  // namespace
