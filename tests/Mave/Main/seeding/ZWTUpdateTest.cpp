/*
 * Checks that app.UpdateZWT, run on a whole object under different pools, gives exactly what
 * pass.RunZWT gives tracker by tracker. SetUp builds a camera with a moving object, and Results
 * takes a snapshot indexed by tracker number. Reset has to come before each run, because it
 * replaces earlier results with markers that show which trackers were written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../numerics/PoolRuns.h"
#include "SeedingScene.h"

namespace {

constexpr Vector kUnset = {7, 7, 7};

struct Result {
    Vector point;
    int state;
    double error;
    int gotFar;
    // The doubles are compared exactly, without a tolerance, so even a rounding difference between
    // pools counts as a failure.
    bool operator==(const Result& b) const {
        return point.x == b.point.x && point.y == b.point.y && point.z == b.point.z && state == b.state &&
               error == b.error && gotFar == b.gotFar;
    }
};

// Camera 0 with six zero-weighted trackers (two far) and one ordinary tracker; a moving object of it
// with three zero-weighted trackers. The camera's list also names one tracker twice and one that does
// not exist.
class ZWTUpdate : public ::testing::Test, protected SeedingScene {
  protected:
    void SetUp() override {
        MovingCamera(0, 0, 9);
        object = AddObject();
        for (int f = 0; f <= 9; ++f) {
            // Placed relative to the camera's own pose at f, so the object stays 5 in front of it
            // while drifting sideways by 0.1 a frame.
            const Vector at = InFront(0, f, {0.1 * f, 0, -5});
            Key(object, f, {at.x, at.y, at.z, 0.1 * f, 0.05, 0, 0, 0});
        }
        for (int i = 0; i < 6; ++i) cameraZWTs.push_back(Add(0, i, i >= 4));
        ordinary = Add(0, 9, false);
        SetI(2, ordinary, 36, 0);
        for (int i = 0; i < 3; ++i) objectZWTs.push_back(Add(object, i, false));
        const int listed = app.GetCount(3, 0, 8);
        // The index expression appends the duplicate at listed and the number 500 at listed + 1.
        for (int extra : {cameraZWTs[1], 500}) app.Set(DT_INT, &extra, 4, 3, 0, 8, listed + (extra == 500));
    }
    TkInt Add(Pint o, int i, bool far) {
        const Vector X = o == 0 ? InFront(0, 0, {0.1 * i, -0.2, -4.0 - i}) : Vector{0.1 * i, 0.3, -0.2};
        const TkInt t = Track(o, kAllFrames, [&](int f) {
            QvPoint uv = Project(0, o, f, X, far);
            // Shifts u by -1e-3, 0 or 1e-3 in turn; tracker 1 gets 0, 1e-3, -1e-3 at frames 0, 1,
            // 2. The rays then do not meet exactly, which gives the comparison non-trivial points
            // and errors.
            uv.x += 1e-3 * ((f + i) % 3 - 1);
            return uv;
        });
        SetI(2, t, 36, 1);
        SetI(2, t, 22, far);
        return t;
    }
    void Reset() {
        for (TkInt t = 0; t < app.TrackerCount(); ++t) {
            SetV(2, t, 20, kUnset);
            SetI(2, t, 21, 9);
            SetD(2, t, 23, 9);
            SetI(2, t, 35, 5);
        }
    }
    std::vector<Result> Results() {
        std::vector<Result> out;
        for (TkInt t = 0; t < app.TrackerCount(); ++t)
            out.push_back({pass.GetTrackerSolvePos(t), pass.GetTrackerIsSolved(t), pass.GetTrackerError(t),
                           pass.GetTrackerGotFar(t)});
        return out;
    }
    // Must name the same values that Reset writes.
    bool Untouched(TkInt t) { return Results()[t] == Result{kUnset, 9, 9, 5}; }

    Pint object = -1;
    std::vector<TkInt> cameraZWTs, objectZWTs;
    TkInt ordinary = -1;
};

TEST_F(ZWTUpdate, EveryPoolGivesTheSerialResults) {
    Reset();
    // The object's trackers are included because updating camera 0 is expected to solve those of
    // its moving object too.
    for (const auto& list : {cameraZWTs, objectZWTs})
        for (TkInt t : list) pass.RunZWT(t);
    const std::vector<Result> serial = Results();
    for (TkInt t : cameraZWTs) EXPECT_EQ(serial[t].state, 1);
    EXPECT_TRUE(Untouched(ordinary));

    ForEachPool([&](PoolKind kind) {
        SCOPED_TRACE(PoolName(kind));
        Reset();
        app.UpdateZWT(0);
        // Covers the ordinary tracker as well, which has to keep its markers.
        EXPECT_TRUE(Results() == serial);
    });
}

TEST_F(ZWTUpdate, AMovingObjectUpdatesOnlyItsOwnTrackers) {
    WithPool(PoolKind::kMany, [&] {
        Reset();
        app.UpdateZWT(object);
        for (TkInt t : objectZWTs) EXPECT_EQ(pass.GetTrackerIsSolved(t), 1);
        // The bound is twice the 1e-3 shift that Add puts on the track.
        for (TkInt t : objectZWTs) EXPECT_LT(pass.GetTrackerError(t), 2e-3);
        for (TkInt t : cameraZWTs) EXPECT_TRUE(Untouched(t));
    });
}

TEST_F(ZWTUpdate, TheSwitchOffSolvesNothing) {
    app.zwtUpdates = 0;
    // The switch has to hold both on the path without a pool and on the one with workers.
    for (PoolKind kind : {PoolKind::kNone, PoolKind::kMany})
        WithPool(kind, [&] {
            Reset();
            app.UpdateZWT(0);
            for (TkInt t = 0; t < app.TrackerCount(); ++t) EXPECT_TRUE(Untouched(t));
        });
}

}  // namespace
