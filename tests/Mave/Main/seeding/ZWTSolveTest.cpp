#include <gtest/gtest.h>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/solver/LeafPhase.h"
#include "SeedingScene.h"

namespace {

constexpr Vector kUnset = {7, 7, 7};
constexpr int kUnsetFar = 5;

class ZWTSolve : public ::testing::Test, protected SeedingScene {
  protected:
    // A zero-weighted tracker of o seen by camera 0 at the frames, with results preset to markers.
    TkInt ZWT(Pint o, std::initializer_list<int> frames, const Vector& X, bool far = false) {
        const TkInt t = Track(o, frames, [&](int f) { return Project(0, o, f, X, far); });
        SetI(2, t, 36, 1);
        SetI(2, t, 22, far);
        SetV(2, t, 20, kUnset);
        SetI(2, t, 21, 9);
        SetD(2, t, 23, 9);
        SetI(2, t, 35, kUnsetFar);
        return t;
    }
    Vector Point(TkInt t) { return pass.GetTrackerSolvePos(t); }
    void ExpectResult(TkInt t, const Vector& P, int state, double error, int gotFar) {
        ExpectNear(Point(t), P, 1e-6);
        EXPECT_EQ(pass.GetTrackerIsSolved(t), state);
        EXPECT_NEAR(pass.GetTrackerError(t), error, 1e-6);
        EXPECT_EQ(pass.GetTrackerGotFar(t), gotFar);
    }
};

TEST_F(ZWTSolve, NearTrackerOfACameraIsTriangulated) {
    MovingCamera(0, 0, 9);
    const Vector X = InFront(0, 0, {0.3, -0.2, -6});
    const TkInt t = ZWT(0, kAllFrames, X);
    pass.RunZWT(t);
    ExpectResult(t, X, 1, 0, 0);
}

TEST_F(ZWTSolve, LensDistortionIsRemovedAndReapplied) {
    MovingCamera(0, 0, 9);
    SetD(3, 0, 12, -0.08);
    const Vector X = InFront(0, 0, {0.9, -0.5, -6});
    const TkInt t = ZWT(0, kAllFrames, X);
    for (int f = 0; f <= 9; ++f) {
        SolverLensModel model;
        pass.GetObjLensModel(0, f, model);
        ASSERT_TRUE(model.IsDistorted());
        const SolverLensEngine lens(model, kAspect);
        app.SetTrackerHistory(t, f, 7, lens.Apply(Project(0, 0, f, X), 1 / std::tan(0.5 * kFov), nullptr), 1,
                              0);
    }
    pass.RunZWT(t);
    ExpectResult(t, X, 1, 0, 0);
}

TEST_F(ZWTSolve, NearTrackerOfAMovingObjectIsInItsSpace) {
    MovingCamera(0, 0, 9);
    const Pint o = AddObject();
    for (int f = 0; f <= 9; ++f) Key(o, f, {0.2, -0.1 * f, -5, 0.1 * f, 0.05, 0, 0, 0});
    // Camera 0 has no pose at frame 9: that frame cannot be used.
    app.SetObjHex(0, 9, HexKey{}, 1);
    const Vector X = {0.5, 0.25, -0.4};
    const TkInt t = ZWT(o, kAllFrames, X);
    pass.RunZWT(t);
    ExpectResult(t, X, 1, 0, 0);
}

TEST_F(ZWTSolve, FarTrackerIsADirectionOfWorldSize) {
    MovingCamera(0, 0, 9);
    SetD(3, 0, 5, 40);
    const Vector dir = vecops::Normalized(MapNoTrans({0.2, 0.1, -1}, Pose(0, 3)));
    const TkInt t = ZWT(0, {1, 2, 5, 8}, dir, true);
    pass.RunZWT(t);
    ExpectResult(t, vecops::Scale(dir, 40), 1, 0, 1);
}

TEST_F(ZWTSolve, NoisyTrackReportsItsError) {
    MovingCamera(0, 0, 9);
    const Vector X = InFront(0, 0, {0.3, -0.2, -6});
    const TkInt t = ZWT(0, kAllFrames, X);
    // Alternate u offsets of +-1e-3: the error is near that size.
    for (int f = 0; f <= 9; ++f) {
        QvPoint uv = Project(0, 0, f, X);
        uv.x += f % 2 ? 1e-3 : -1e-3;
        app.SetTrackerHistory(t, f, 7, uv, 1, 0);
    }
    pass.RunZWT(t);
    EXPECT_EQ(pass.GetTrackerIsSolved(t), 1);
    EXPECT_GT(pass.GetTrackerError(t), 5e-4);
    EXPECT_LT(pass.GetTrackerError(t), 1.5e-3);
    ExpectNear(Point(t), X, 0.05);
}

TEST_F(ZWTSolve, TrackersWithoutEnoughFramesFailOrAreLeftAlone) {
    MovingCamera(0, 0, 9);
    const Vector X = InFront(0, 0, {0.3, -0.2, -6});
    const TkInt single = ZWT(0, {4}, X);
    const TkInt unseenFar = ZWT(0, {}, X, true);
    pass.RunZWT(single);
    pass.RunZWT(unseenFar);
    ExpectResult(single, {0, 0, 0}, 0, 0, kUnsetFar);
    ExpectResult(unseenFar, {0, 0, 0}, 0, 0, kUnsetFar);

    // Without any path of its object nothing is written, also for a far tracker.
    const Pint o = AddObject();
    for (int field : {6, 7}) app.Delete(app.GetCount(3, o, field), 3, o, field, 0);
    const TkInt near = ZWT(o, kAllFrames, X);
    const TkInt far = ZWT(o, kAllFrames, X, true);
    pass.RunZWT(near);
    pass.RunZWT(far);
    for (TkInt t : {near, far}) ExpectResult(t, kUnset, 9, 9, kUnsetFar);
}

TEST_F(ZWTSolve, LocksAndLinksFixCoordinates) {
    MovingCamera(0, 0, 9);
    const Vector X = InFront(0, 0, {0.3, -0.2, -6});

    // Bits 8 + 1: x is 0, y and z are solved to the nearest point of the rays on that plane.
    const TkInt zeroX = ZWT(0, kAllFrames, X);
    SetI(2, zeroX, 19, 8 | 1);
    pass.RunZWT(zeroX);
    EXPECT_EQ(Point(zeroX).x, 0);
    EXPECT_EQ(pass.GetTrackerIsSolved(zeroX), 1);

    // Linked to a solved tracker of its own object: its locked z comes from the link, bit 8 ignored.
    const TkInt own = ZWT(0, kAllFrames, X);
    SetV(2, own, 20, {1, 2, 3});
    SetI(2, own, 21, 1);
    SetI(2, own, 36, 0);
    const TkInt linkedZ = ZWT(0, kAllFrames, X);
    SetI(2, linkedZ, 19, 8 | 4);
    SetI(2, linkedZ, 24, own);
    pass.RunZWT(linkedZ);
    EXPECT_EQ(Point(linkedZ).z, 3);

    // Linked to an unsolved tracker of another object: all three from its seed, even with no lock bits.
    const Pint o = AddObject();
    const TkInt other = app.NewTracker(o);
    SetV(2, other, 17, {4, 5, 6});
    const TkInt linked = ZWT(0, kAllFrames, X);
    SetI(2, linked, 24, other);
    pass.RunZWT(linked);
    ExpectNear(Point(linked), {4, 5, 6}, 0);

    // A far tracker never seen but linked that way gets the target scaled to the world size.
    SetD(3, 0, 5, 10);
    const TkInt far = ZWT(0, {}, X, true);
    SetI(2, far, 24, other);
    pass.RunZWT(far);
    ExpectResult(far, vecops::Scale(vecops::Normalized({4, 5, 6}), 10), 1, 0, 1);
}

TEST_F(ZWTSolve, AWeightlessTrackFailsTheNearSolve) {
    MovingCamera(0, 0, 9);
    const Vector X = InFront(0, 0, {0.3, -0.2, -6});
    const TkInt t = ZWT(0, kAllFrames, X);
    // A single weight key of 0 makes every frame weightless: no singular value survives.
    KeyAccessor(1, &app, 2, t, 29).SetKeyDbl(0, 0);
    pass.RunZWT(t);
    EXPECT_EQ(pass.GetTrackerIsSolved(t), 0);
}

TEST_F(ZWTSolve, ALeafPhaseComputesWithoutWriting) {
    MovingCamera(0, 0, 9);
    const TkInt t = ZWT(0, kAllFrames, InFront(0, 0, {0.3, -0.2, -6}));
    LeafPhase leaf(&app);
    leaf.RunZWT(t);
    ExpectResult(t, kUnset, 9, 9, kUnsetFar);
}

TEST_F(ZWTSolve, DamagedIndexesWriteNothing) {
    MovingCamera(0, 0, 9);
    const TkInt t = ZWT(0, kAllFrames, InFront(0, 0, {0.3, -0.2, -6}));
    SetI(2, t, 13, 99);
    pass.RunZWT(t);
    pass.RunZWT(-1);
    pass.RunZWT(1000);
    ExpectResult(t, kUnset, 9, 9, kUnsetFar);
}

}  // namespace
