/*
 * Checks how the solver derives a world size from a scene's extent. The tests build a Crank on a
 * small scene, set the camera path or points directly on its objects, and call CheckWorldScale or
 * MergeObjectPath without running a solve. The size series and the rank selection of QuickRange
 * are tested on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/WorldScales.h"
#include "SolverScene.h"

namespace {

struct ScaleScene : SolverScene {
    ScaleScene() { AddTracker(0, kEveryFrame); }
};

// The camera's path runs over two active frames, extent g along x.
void Path(ObjTrace& cam, double g) {
    cam.frameActive[0] = cam.frameActive[1] = 1;
    cam.nActiveFrames = 2;
    cam.pos[0] = {0, 0, 0};
    cam.pos[1] = {g, 0, 0};
}

TEST(WorldScales, SeriesRunsOneTwoFiveFromTenToTheMinusTen) {
    ScaleScene s;
    const Crank run(&s.phase, &s.stop);
    const std::vector<double>& w = run.worldSizes;
    // Twenty-one decades of three sizes give 63 entries, so decade 10^k starts at index 3(k + 10):
    // 1 is at 30 and 10 at 33.
    ASSERT_EQ(w.size(), 63u);
    // Below 1 the sizes keep the small error of the exponential.
    EXPECT_NEAR(w[0] / 1e-10, 1, 1e-12);
    EXPECT_NEAR(w[2] / 5e-10, 1, 1e-12);
    for (int i : {30, 31, 32, 33, 36, 60, 61, 62}) EXPECT_EQ(w[i], std::round(w[i])) << i;
    EXPECT_EQ(w[30], 1);
    EXPECT_EQ(w[33], 10);
    EXPECT_EQ(w[62], 5e10);
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}

TEST(WorldScales, MeasureSnapsToTheLogarithmicallyNearestSize) {
    // The border between 2 and 5 is sqrt(10) = 3.1623: 3.16 goes down, the tie itself goes up.
    // Extents beyond the series take its first or last size.
    const struct {
        double g, size;
    } kCases[] = {{std::sqrt(10.0), 5}, {3.16, 2},  {20, 20},  {1e12, 5e10},
                  {1e-12, 1e-10},       {140, 100}, {160, 200}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.g);
        ScaleScene s;
        Crank run(&s.phase, &s.stop);
        Path(*run.objects[0], c.g);
        run.CheckWorldScale(0);
        EXPECT_NEAR(run.objects[0]->worldSize / c.size, 1, 1e-12);
    }
}

TEST(WorldScales, KeptOrEmptyExtentsLeaveTheSizeAlone) {
    ScaleScene s;
    Crank run(&s.phase, &s.stop);
    run.CheckWorldScale(0);
    EXPECT_EQ(run.objects[0]->worldSize, 100) << "no active frame, tracker or lock";
    // An extent of 3 would snap to 2, so 100 shows that the flag holds.
    Path(*run.objects[0], 3);
    run.keepWorldSize = 1;
    run.CheckWorldScale(0);
    EXPECT_EQ(run.objects[0]->worldSize, 100);
}

TEST(WorldScales, OnlyTheMiddleOfThreeOrMorePointsCounts) {
    ScaleScene s;
    s.AddTracker(0, kEveryFrame);
    s.AddTracker(0, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    const Vector points[3] = {{0, 0, 0}, {5, -1, 2}, {100, 7, 9}};
    for (int i = 0; i < 3; ++i) {
        cam.points[i]->active = 1;
        cam.points[i]->cur = points[i];
    }
    // The middle is taken per axis, not per point: x sorts to 0, 5, 100 and z to 0, 2, 9, giving 5
    // and 2.
    BBox box;
    cam.MergeObjectPath(box, 0);
    EXPECT_EQ(box.lo[0], 5);
    EXPECT_EQ(box.hi[0], 5);
    EXPECT_EQ(box.hi[2], 2);
    cam.points[2]->active = 0;
    BBox two;
    cam.MergeObjectPath(two, 0);
    EXPECT_EQ(two.lo[0], 0);
    EXPECT_EQ(two.hi[0], 5) << "two points count fully";
    cam.points[0]->axisLock = 4;
    cam.points[0]->lockPos = {0, 0, -30};
    BBox locked;
    cam.MergeObjectPath(locked, 1);
    EXPECT_EQ(locked.lo[2], -30);
    EXPECT_EQ(locked.lo[0], 0) << "only the locked axis";
}

TEST(WorldScales, QuickRangeGivesTheSortedRanks) {
    std::vector<double> values;
    unsigned seed = 7;
    for (int i = 0; i < 101; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(static_cast<double>(seed % 1000) / 10);
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double a = -1, b = -1;
    QuickRange(values.data(), 101, 30, 70, a, b);
    EXPECT_EQ(a, sorted[30]);
    EXPECT_EQ(b, sorted[70]);
    double same[5] = {2, 2, 2, 2, 2};
    QuickRange(same, 5, 1, 3, a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    // Ranks outside 0 to 4 write neither output. Both share one variable, so a write to either
    // would show.
    double untouched = -1;
    QuickRange(same, 5, -1, 9, untouched, untouched);
    EXPECT_EQ(untouched, -1);
}

}  // namespace
