/*
 * Checks the constraint rows that InsertConstraints adds to a solve, on the small hand-laid scene
 * of RowFixture. Called with -1 and null pointers it fills the normal equations; called through
 * ErrorSums it only adds up squared errors and weights, and the weight sum here equals the number
 * of rows. Both kinds of call accumulate, so each case builds a fresh fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Mave/Main/numerics/VectorOps.h"
#include "RowFixture.h"

namespace {

struct Sums {
    double err = 0, wt = 0;
};

Sums ErrorSums(RowFixture& f) {
    Sums s;
    f.run->InsertConstraints(0, &s.err, &s.wt);
    return s;
}

// Covers the dense right-hand side only, so tests that care about the frame blocks must check
// those separately.
bool GradientIsZero(RowFixture& f) {
    for (int i = 0; i < f.run->reducedUnknowns; ++i)
        if (f.G(i) != 0) return false;
    return true;
}

// Tracker 0 locked on x, tracker 1 locked on y and linked to tracker 2 at a distance.
void LocksAndLink(RowFixture& f) {
    f.Point(0).axisLock = kLockX;
    f.Point(0).lockPos = {5, 0, 0};
    PtTrace& p = f.Point(1);
    p.axisLock = kLockY;
    p.linkTrace = &f.Point(2);
    p.linkObj = 0;
    p.linkDist = 4;
}

TEST(ClassicConstraints, LocksFollowTheConstraintSwitchOrTheIndirectMode) {
    const struct {
        const char* name;
        int wantConstraints, mode;
        bool locks, distance;
    } kCases[] = {
        {"constraints on", 1, kSolveAuto, true, true},
        {"constraints off, indirect", 0, kSolveIndirectly, true, false},
        {"constraints off", 0, kSolveAuto, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RowFixture f;
        LocksAndLink(f);
        f.run->wantConstraints = c.wantConstraints;
        f.Cam().solveMode = c.mode;
        f.run->InsertConstraints(-1, nullptr, nullptr);
        EXPECT_EQ(f.G(0) != 0, c.locks) << "own axis lock";
        // Tracker 1 owns columns 3 to 5, so 4 is its y, touched by both link lock and distance
        // row, while 3 is its x, which only the distance row reaches.
        EXPECT_EQ(f.G(4) != 0, c.locks || c.distance) << "link lock on y";
        EXPECT_EQ(f.G(3) != 0, c.distance) << "distance rows reach x";
        // The flags count as 0 or 1: two lock rows plus one distance row give 3, 2 and 0 for the
        // three cases.
        EXPECT_EQ(ErrorSums(f).wt, c.locks * 2 + c.distance);
    }
}

TEST(ClassicConstraints, LinkRowsThatAreLeftOut) {
    const struct {
        const char* name;
        std::function<void(RowFixture&)> setup;
        double rows;
    } kCases[] = {
        {"all axes locked: link locks but no distance", [](RowFixture& f) { f.Point(1).axisLock = 7; }, 3},
        {"distance below a thousandth of the world size",
         [](RowFixture& f) {
             // The limit is 0.002 for a world size of 2, and 0.0018 falls just under it.
             f.Point(1).axisLock = 0;
             f.Point(1).linkDist = 0.0009 * RowFixture::kWorldSize;
         },
         0},
        {"linked tracker shares the columns",
         [](RowFixture& f) { f.Point(2).pointColumn = f.Point(1).pointColumn; }, 1},
        {"linked tracker not solved", [](RowFixture& f) { f.Point(2).active = 0; }, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RowFixture f;
        LocksAndLink(f);
        // With tracker 0 unlocked the sum covers tracker 1 alone, which gives two rows before the
        // case's change.
        f.Point(0).axisLock = 0;
        c.setup(f);
        EXPECT_EQ(ErrorSums(f).wt, c.rows);
    }
}

TEST(ClassicConstraints, FarTrackerOnTheUnitSphereIsSatisfied) {
    RowFixture f;
    f.Point(1).wantFar = 1;
    // The vector {1, -2, 2} has length 3, so the tracker lands on (2/3, -4/3, 4/3), exactly one
    // world size from the origin, and its row has no error left.
    f.Point(1).cur = vecops::Scale(vecops::Normalized({1, -2, 2}), RowFixture::kWorldSize);
    f.run->InsertConstraints(-1, nullptr, nullptr);
    const Sums s = ErrorSums(f);
    EXPECT_EQ(s.wt, 1);
    EXPECT_NEAR(s.err, 0, 1e-30);
    EXPECT_TRUE(GradientIsZero(f));
    // The row's x and y parts are 1/3 and -2/3, so this entry is -2/9.
    EXPECT_NEAR(f.N(3, 4), 1.0 / 3 * -2.0 / 3, 1e-15) << "block inv·P, not halved";
}

TEST(ClassicConstraints, UnsolvedTrackerIsDampedOnEveryRowCallAndZeroDiagonalsBecomeOne) {
    RowFixture f;
    f.Point(0).active = 0;
    f.Point(0).axisLock = kLockX;
    f.run->InsertConstraints(-1, nullptr, nullptr);
    // The second call separates the two rules: an unsolved tracker gains 1 on its diagonal per
    // call and reaches 2, while a solved tracker's empty diagonal becomes 1 once and is then left
    // alone.
    f.run->InsertConstraints(-1, nullptr, nullptr);
    const double before = f.Total();
    EXPECT_EQ(ErrorSums(f).wt, 0);
    EXPECT_EQ(f.Total(), before) << "the error sums touch no matrix";
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.N(k, k), 2) << "unsolved";
        EXPECT_EQ(f.N(3 + k, 3 + k), 1) << "solved without rows";
    }
    EXPECT_TRUE(GradientIsZero(f));
}

TEST(ClassicConstraints, FirstFrameHoldIsFoundOnceAndDampsThePose) {
    const struct {
        const char* name;
        int tripod, shared;
    } kCases[] = {
        {"position in the frame block", 0, -1},
        {"tripod: rotation only", 1, -1},
        {"shared hold position", 0, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RowFixture f;
        ObjTrace& t = f.Cam();
        t.hwNeeded = 6;
        // With -2 the hold frame is still to be found, and as frames 0 to 4 are made inactive the
        // search must land on 5.
        t.hwHoldFrame = -2;
        t.isTripod = c.tripod;
        for (int k = 0; k < 5; ++k) t.frameActive[k] = 0;
        if (c.shared >= 0) {
            // The shared position takes dense columns 9 to 11, behind the nine point columns, so
            // Clear has to resize the matrices to 12.
            f.run->reducedUnknowns = 12;
            f.Clear();
            t.holds.push_back(std::make_unique<HoldTrace>(&t, 5, 7));
            t.holdBlock.assign(t.nFrames, -1);
            t.holdIndex.assign(t.nFrames, -1);
            t.holdBlock[5] = c.shared;
            t.holdIndex[5] = 0;
        }
        ErrorSums(f);
        EXPECT_EQ(t.hwHoldFrame, -2) << "the error sums find nothing";
        EXPECT_EQ(f.Total(), 0);
        f.run->InsertConstraints(-1, nullptr, nullptr);
        EXPECT_EQ(t.hwHoldFrame, 5);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(f.BlockN(5, k, k), 1);
            // Block entries 3 to 5 are the position; they stay undamped for a tripod, and when the
            // position is shared the dense columns get the damping instead.
            EXPECT_EQ(f.BlockN(5, 3 + k, 3 + k), c.tripod || c.shared >= 0 ? 0 : 1);
            if (c.shared >= 0) {
                EXPECT_EQ(f.N(c.shared + k, c.shared + k), 1);
            }
        }
        EXPECT_EQ(f.BlockN(4, 0, 0), 0);
        EXPECT_EQ(f.BlockG(5, 0), 0) << "no gradient";
    }
}

TEST(ClassicConstraints, ObjectWithoutActiveFramesKeepsLookingForItsHoldFrame) {
    RowFixture f;
    ObjTrace& t = f.Cam();
    t.hwNeeded = 6;
    t.hwHoldFrame = -2;
    t.frameActive.assign(t.nFrames, 0);
    f.run->InsertConstraints(-1, nullptr, nullptr);
    // Staying at -2 instead of becoming a frame index lets a later call search again.
    EXPECT_EQ(t.hwHoldFrame, -2);
    for (int b = 0; b < f.frames; ++b) EXPECT_EQ(f.BlockN(b, 0, 0), 0);
}

TEST(ClassicConstraints, ErrorSumsAddToTheCallersSums) {
    RowFixture f;
    f.Point(0).axisLock = kLockZ;
    f.Point(0).lockPos = {0, 0, 3};
    double err = 5, wt = 2;
    const double rms = f.run->InsertConstraints(0, &err, &wt);
    // Tracker 0 sits at z 1.1, so v is (3 - 1.1) / 2 = 0.95 and err ends at 5.9025.
    const double v = (3 - f.Point(0).cur.z) / RowFixture::kWorldSize;
    EXPECT_DOUBLE_EQ(err, 5 + v * v);
    EXPECT_EQ(wt, 3);
    // The returned value covers this call's single row; the 5 and 2 already in the caller's sums
    // do not enter it.
    EXPECT_DOUBLE_EQ(rms, std::abs(v));
    EXPECT_EQ(f.Total(), 0);
}

TEST(ClassicConstraints, OutOfRangeIndicesAddNoRow) {
    const struct {
        const char* name;
        std::function<void(RowFixture&)> setup;
        double rows;
    } kCases[] = {
        {"solved tracker without a column (counted only)", [](RowFixture& f) { f.Point(0).pointColumn = -1; },
         1},
        {"column past the dense part", [](RowFixture& f) { f.Point(0).pointColumn = 7; }, 1},
        {"linked point past the dense part",
         [](RowFixture& f) {
             // Tracker 0's own columns are valid, but the link row also needs tracker 1's, so the
             // whole row stays out of the matrix yet is still counted.
             f.Point(0).linkTrace = &f.Point(1);
             f.Point(1).pointColumn = 1000;
         },
         1},
        {"distance to a tracker that has no trace",
         [](RowFixture& f) {
             f.Point(0).axisLock = 0;
             f.Point(0).linkObj = 0;
             f.Point(0).linkDist = 3;
         },
         0},
        {"hard-wired tracker past the list",
         [](RowFixture& f) {
             f.Point(0).axisLock = 0;
             f.Cam().hwOrigin = 3;
             f.Cam().hwScaleA = 0;
             f.Cam().hwScaleB = -7;
             f.Cam().hwDistance = 1;
         },
         0},
        {"hold frame past the frames",
         [](RowFixture& f) {
             f.Point(0).axisLock = 0;
             f.Cam().hwNeeded = 6;
             f.Cam().hwHoldFrame = 40;
         },
         0},
        {"frame block past the blocks",
         [](RowFixture& f) {
             f.Point(0).axisLock = 0;
             f.Cam().hwNeeded = 6;
             f.Cam().hwHoldFrame = 2;
             f.Cam().frameBlock[2] = 99;
             f.Cam().frameBlockCol[2] = -1;
         },
         0},
        {"disabled object", [](RowFixture& f) { f.Cam().solveMode = kSolveDisabled; }, 0},
        {"mocap object", [](RowFixture& f) { f.Cam().solveMode = kSolveMocap; }, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RowFixture f;
        f.Point(0).axisLock = kLockX;
        // Tracker 0 starts at x 0.3, so a lock at -3 leaves an error, and a row that did get in
        // would show in the gradient.
        f.Point(0).lockPos = {-3, 0, 0};
        c.setup(f);
        f.run->InsertConstraints(-1, nullptr, nullptr);
        EXPECT_TRUE(GradientIsZero(f));
        for (int b = 0; b < f.frames; ++b)
            for (int k = 0; k < RowFixture::kBlockSize; ++k) EXPECT_EQ(f.BlockN(b, k, k), 0);
        EXPECT_EQ(ErrorSums(f).wt, c.rows);
    }
}

}  // namespace
