/*
 * Leaves constraint inputs unmet on purpose, applies the soft-lock and distance methods, and reads
 * single entries of the normal equations to see which rows arrived. Given null pointers, the two
 * methods write rows into the matrices; given two doubles, they add error and weight totals there
 * and leave the matrices untouched. SoftLocks prepares one constraint of each kind, a test then
 * disturbs an input, and AddRows runs the writing mode on the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Mave/Main/numerics/VectorOps.h"
#include "RowFixture.h"

namespace {

// Three different frames, so each row gets its own block (frame k uses block k) and one diagonal
// entry shows whether it is there.
constexpr int kPositionFrame = 4;
constexpr int kFovFrame = 3;
constexpr int kDistanceFrame = 5;

// A soft lock of the camera's y position at frame 4, a field-of-view lock at frame 3 and a distance
// target at frame 5, none of them met.
void SoftLocks(RowFixture& f) {
    ObjTrace& t = f.Cam();
    const int n = t.nFrames;
    // This call sizes the lock arrays, so it has to come before lockPos is indexed.
    f.SoftLock(kPositionFrame, 1, 2);
    t.lockPos[kPositionFrame] = {0, 1, 0};
    t.distanceTarget.assign(n, 0);
    t.distanceWeight.assign(n, 0);
    t.distanceTarget[kDistanceFrame] = 3;
    t.distanceWeight[kDistanceFrame] = 1;
    // Distance 1 against a target of 3, with the offset along x alone, so the row reaches column
    // 3.
    t.pos[kDistanceFrame] = {1, 0, 0};
    f.FovLock(kFovFrame, 1.5, 0.5);
}

void AddRows(RowFixture& f) {
    f.run->ApplySoftLocks(nullptr, nullptr);
    f.run->ApplyObjectDistanceConstraints(nullptr, nullptr);
}

// Pose columns 0 to 2 are turns and 3 to 5 are moves, so y is 3 + 1 = 4.
bool PositionRow(RowFixture& f) { return f.BlockN(kPositionFrame, 4, 4) != 0; }
bool FovRow(RowFixture& f) {
    return f.BlockN(kFovFrame, RowFixture::kFocalColumn, RowFixture::kFocalColumn) != 0;
}
bool DistanceRow(RowFixture& f) { return f.BlockN(kDistanceFrame, 3, 3) != 0; }

TEST(SoftLocks, RowsThePriorsAdd) {
    const struct {
        const char* name;
        std::function<void(RowFixture&)> setup;
        bool position, fov, distance;
    } kCases[] = {
        {"all three", [](RowFixture&) {}, true, true, true},
        {"constraints off keep the field-of-view lock", [](RowFixture& f) { f.run->wantConstraints = 0; },
         false, true, false},
        {"hard lock at the frame", [](RowFixture& f) { f.Cam().hardLockBits[kPositionFrame] = kLockY; },
         false, true, true},
        {"lock value 0", [](RowFixture& f) { f.Lens().fovLockData[kFovFrame] = 0; }, true, false, true},
        {"hard field-of-view lock", [](RowFixture& f) { f.Lens().fovLockWeight[kFovFrame] = 0; }, true, false,
         true},
        {"fixed lens", [](RowFixture& f) { f.Lens().isZoom = 0; }, true, false, true},
        {"distance weight 0", [](RowFixture& f) { f.Cam().distanceWeight[kDistanceFrame] = 0; }, true, true,
         false},
        {"inactive frames",
         [](RowFixture& f) {
             f.Cam().frameActive[kPositionFrame] = f.Cam().frameActive[kDistanceFrame] = 0;
             f.Lens().focalActive[kFovFrame] = 0;
         },
         false, false, false},
        {"object not solved", [](RowFixture& f) { f.Cam().isSolved = 0; }, false, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RowFixture f;
        SoftLocks(f);
        // Runs second because the cases overwrite entries of arrays that SoftLocks has sized.
        c.setup(f);
        AddRows(f);
        EXPECT_EQ(PositionRow(f), c.position);
        EXPECT_EQ(FovRow(f), c.fov);
        EXPECT_EQ(DistanceRow(f), c.distance);
    }
}

TEST(SoftLocks, TripodGetsNoPositionRows) {
    RowFixture f;
    SoftLocks(f);
    f.Cam().isTripod = 1;
    AddRows(f);
    EXPECT_FALSE(PositionRow(f));
    EXPECT_FALSE(DistanceRow(f));
    double err = 0, wt = 0;
    f.run->ApplyObjectDistanceConstraints(&err, &wt);
    EXPECT_EQ(wt, 0);
}

TEST(SoftLocks, ErrorSumsLeaveTheMatricesAndAddTheirTotalsOnce) {
    RowFixture f;
    SoftLocks(f);
    // Starting at 1 shows that the totals are added to the caller's values, not written over them.
    double err = 1, wt = 1;
    f.run->ApplySoftLocks(&err, &wt);
    // Distance scale 0.8 times weight 2 is 1.6, squared 2.56.
    const double W = std::pow(0.8 * 2, 2);
    const double rho = (1 - f.Cam().pos[kPositionFrame].y) / RowFixture::kWorldSize;
    const double fovW = std::pow(0.5 * f.Lens().fovLockScale, 2);
    const double fovRho = 1.5 / f.Lens().focalScale - 1;
    EXPECT_DOUBLE_EQ(err, 1 + rho * rho * W + fovRho * fovRho * fovW);
    EXPECT_DOUBLE_EQ(wt, 1 + W + fovW);
    f.run->ApplyObjectDistanceConstraints(&err, &wt);
    EXPECT_DOUBLE_EQ(wt, 1 + W + fovW + 0.8 * 0.8);
    EXPECT_EQ(f.Total(), 0);
}

TEST(SoftLocks, WorldLockedObjectDistanceIsMeasuredFromItsCamera) {
    RowFixture f(true);
    ObjTrace& cam = f.Cam();
    ObjTrace& obj = *f.run->objects[1];
    const int n = obj.nFrames;
    obj.kind = kKindObjInWorld;
    obj.worldSize = RowFixture::kWorldSize;
    obj.isSolved = 1;
    obj.distanceScale = 0.5;
    obj.frameActive.assign(n, 1);
    obj.frameBlock[kDistanceFrame] = kDistanceFrame;
    obj.frameBlockCol[kDistanceFrame] = 0;
    obj.distanceTarget.assign(n, 0);
    obj.distanceWeight.assign(n, 0);
    obj.distanceTarget[kDistanceFrame] = 3;
    obj.distanceWeight[kDistanceFrame] = 1;
    cam.pos[kDistanceFrame] = {1, 2, 2};
    // The offset from the camera is (0, 3, 0), which meets the target of 3, so only the weight 0.5
    // squared is counted.
    obj.pos[kDistanceFrame] = {1, 5, 2};
    double err = 0, wt = 0;
    f.run->ApplyObjectDistanceConstraints(&err, &wt);
    EXPECT_EQ(wt, 0.25);
    EXPECT_NEAR(err, 0, 1e-30) << "3 from the camera";
    // The distance is now sqrt(30), about 5.5, although the object has not moved.
    cam.pos[kDistanceFrame] = {0, 0, 0};
    f.run->ApplyObjectDistanceConstraints(&err, &wt);
    EXPECT_GT(err, 0);
    f.run->ApplyObjectDistanceConstraints(nullptr, nullptr);
    EXPECT_NE(f.BlockN(kDistanceFrame, 4, 4), 0) << "the object's own position";
}

TEST(SoftLocks, HeldFramePullsTheSharedPosition) {
    RowFixture f;
    SoftLocks(f);
    ObjTrace& t = f.Cam();
    // Columns 0 to 8 belong to the points; 9 to 11 are for the hold's shared position, and Clear
    // resizes the matrices to match.
    f.run->reducedUnknowns = 12;
    f.Clear();
    t.holds.push_back(std::make_unique<HoldTrace>(&t, kPositionFrame, kDistanceFrame + 1));
    t.holds[0]->cur = {0, 1, 0};
    t.holdBlock.assign(t.nFrames, -1);
    t.holdIndex.assign(t.nFrames, -1);
    for (int k : {kPositionFrame, kDistanceFrame}) {
        t.holdBlock[k] = 9;
        t.holdIndex[k] = 0;
    }
    AddRows(f);
    EXPECT_FALSE(PositionRow(f));
    EXPECT_FALSE(DistanceRow(f));
    // The hold sits at the soft lock's y; its distance from the origin is 1 against a target of 3.
    const double w = 0.8, n = 1 / RowFixture::kWorldSize, rho = (3 / RowFixture::kWorldSize - n) / 2;
    // With n = 0.5 and rho = (1.5 - 0.5) / 2 = 0.5, the entry is 2.56 + 0.16 = 2.72 and the
    // right-hand side is 0.16. The soft lock is met, so it adds to the matrix alone; the offset
    // runs along y, so column 9 gets no pull.
    EXPECT_DOUBLE_EQ(f.N(10, 10), std::pow(0.8 * 2, 2) + std::pow(w * n, 2));
    EXPECT_DOUBLE_EQ(f.G(10), w * n * w * rho);
    EXPECT_EQ(f.G(9), 0);
}

}  // namespace
