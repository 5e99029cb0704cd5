/*
 * Checks how a run's traces are built and kept: the order of tracker traces, filler copies, the
 * start of far points, the averaging of held camera positions and the per-frame lists of
 * observations. Most tests fill a scene, construct a Crank from it and inspect the traces it made;
 * the hold and list tests then edit those traces and call their methods directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "../numerics/PoolRuns.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// The spans 10 to 20 and 5 to 25 share the middle 15, and the one that starts earlier comes first
// although it was added later. The span 28 to 29 has its middle at 28.5, and a tracker with no
// frames, marked by -1, precedes them all.
TEST(PtTrace, TracesSortByTheMiddleOfTheirSpans) {
    SolverScene s;
    s.Range(0, 0, 29);
    const TkInt inner = s.AddTracker(0, {10, 15, 20});
    const TkInt outer = s.AddTracker(0, {5, 25});
    const TkInt late = s.AddTracker(0, {28, 29});
    const TkInt none = s.AddTracker(0, {});
    Crank run(&s.phase, &s.stop);
    std::vector<PtTrace*> order;
    for (auto& p : run.objects[0]->points) order.push_back(p.get());
    EXPECT_EQ(order, (std::vector<PtTrace*>{run.trackerPoints[none], run.trackerPoints[outer],
                                            run.trackerPoints[inner], run.trackerPoints[late]}));
    EXPECT_EQ(run.trackerPoints[none]->firstActive, -1);
    // qsort promises no order for equal elements, so the comparison itself has to settle the tie
    // between the two spans.
    std::vector<PtTrace*> shuffled = {order[3], order[1], order[2], order[0]};
    std::qsort(shuffled.data(), shuffled.size(), sizeof(PtTrace*), PtTraceCompare);
    EXPECT_EQ(shuffled, order);
}

TEST(PtTrace, FillerCopyKeepsOnlyItsRange) {
    SolverScene s;
    const TkInt t = s.AddTracker(0, {1, 2, 4, 5});
    Crank run(&s.phase, &s.stop);
    const PtTrace& src = *run.trackerPoints[t];
    // Of the active frames 1, 2, 4 and 5 the range keeps 4 and 5. firstActive is still 3, the
    // start of the range, although that frame has no data.
    const PtTrace filler(&src, 3, 5);
    EXPECT_EQ(filler.nActive, 2);
    EXPECT_EQ(filler.firstActive, 3);
    EXPECT_EQ(filler.lastActive, 5);
    EXPECT_EQ(filler.segStart, 3);
    EXPECT_EQ(filler.Weight(2), 0);
    EXPECT_EQ(filler.Weight(4), src.Weight(4));
    EXPECT_EQ(filler.isFiller, 1);
    EXPECT_EQ(std::string(filler.name.Text()), std::string(src.name.Text()) + "Filler");
    EXPECT_EQ(filler.pointColumn, -1);
}

TEST(PtTrace, FarSeedsSitAtTheWorldSize) {
    SolverScene s;
    const TkInt far = s.AddTracker(0, {0, 1});
    const TkInt origin = s.AddTracker(0, {0, 1});
    for (TkInt t : {far, origin}) s.SetI(2, t, 22, 1);
    // The seed (3, 4, 0) has length 5 and is stretched to length 100, which gives (60, 80, 0). The
    // other tracker's seed is the origin, has no direction to stretch and must stay at 0.
    const Vector seed{3, 4, 0};
    s.app.Set(DT_VEC, &seed, sizeof seed, 2, far, 17);
    Crank run(&s.phase, &s.stop);
    EXPECT_DOUBLE_EQ(run.trackerPoints[far]->cur.x, 60);
    EXPECT_DOUBLE_EQ(run.trackerPoints[far]->lockPos.y, 80);
    EXPECT_EQ(run.trackerPoints[origin]->cur.x, 0);
}

TEST(HoldTrace, CheckActiveAveragesTheActiveFramesOnly) {
    SolverScene s;
    s.SetI(3, 0, 17, 0);
    s.AddTracker(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    s.Lock(0, {2, 3, 4}, kLockHold);
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    HoldTrace& hold = *cam.holds[0];
    // With no active frame there is nothing to average, so the call returns 0 and must keep this
    // earlier value.
    hold.cur = {7, 7, 7};
    EXPECT_EQ(hold.CheckActive(), 0);
    EXPECT_EQ(hold.cur.x, 7);
    for (int f : {2, 4}) {
        cam.frameActive[f] = 1;
        run.lenses[0]->focalActive[f] = 1;
    }
    // Frame 3 is active but its focal value is not, so it is left out: the mean of 1 and 3 is 2,
    // where counting the 50 would give 18. The mean is also written back to the frames that were
    // used.
    cam.frameActive[3] = 1;
    cam.pos[2] = {1, 0, 0};
    cam.pos[3] = {50, 0, 0};
    cam.pos[4] = {3, 0, 0};
    EXPECT_EQ(hold.CheckActive(), 2);
    EXPECT_EQ(hold.cur.x, 2);
    EXPECT_EQ(cam.pos[4].x, 2);
    EXPECT_EQ(cam.pos[3].x, 50) << "its focal value is not in use";
}

// The per-frame lists hold, ascending, the trackers whose weight is not 0 (a NaN weight counts), whether
// they are made on the calling thread or, for an object this large, on the pool; the layout's frame columns
// are the same from the lists as from the weights.
TEST(PtTrace, ObservationListsFollowTheWeightsOnEveryPool) {
    constexpr int kFrames = 400, kTrackers = 260;
    SolverScene s;
    s.Range(0, 0, kFrames - 1);
    for (int t = 0; t < kTrackers; ++t) {
        std::vector<int> frames;
        // A tracker spans 20 to 59 frames from a start below 340, so it ends before frame 400.
        // Leaving out every seventh frame puts gaps inside the spans.
        for (int f = t * 37 % (kFrames - 60); f < t * 37 % (kFrames - 60) + 20 + t % 40; ++f)
            if (f % 7 != t % 7) frames.push_back(f);
        const TkInt id = s.app.NewTracker(0);
        for (int f : frames) {
            s.app.SetTrackerEnable(id, f, 1);
            s.app.SetTrackerHistory(id, f, 7, {0.1, 0.2}, 1, 0);
        }
    }
    Crank run(&s.phase, &s.stop);
    ObjTrace& o = *run.objects[0];
    ASSERT_EQ(o.nPoints, kTrackers);
    // obs holds three values per frame and the third is the weight, so 3 * 5 + 2 is the weight of
    // frame 5.
    o.points[3]->obs[3 * 5 + 2] = std::nanf("");
    o.points[4]->obs[3 * (o.points[4]->firstActive) + 2] = 0;
    // The expected lists in flat form: the trackers of frame k lie from start[k] up to, but not
    // including, start[k + 1]. A NaN differs from 0, so it is listed.
    std::vector<int> start(kFrames + 1, 0), trackers;
    for (int k = 0; k < kFrames; ++k) {
        for (int i = 0; i < o.nPoints; ++i)
            if (o.points[i]->Weight(k) != 0) trackers.push_back(i);
        start[k + 1] = static_cast<int>(trackers.size());
    }
    // Every third point has no column, so the column ranges must pass over points marked -1.
    for (int i = 0; i < o.nPoints; ++i) o.points[i]->pointColumn = i % 3 == 0 ? -1 : 3 * i;
    // Called before any lists exist, so these ranges come from the weights and serve as the
    // reference for the ones made from lists below.
    o.ListFrameColumns();
    const std::vector<int> lo = o.frameColumnLo, hi = o.frameColumnHi;
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        o.ListObservations();
        EXPECT_EQ(o.observedStart, start);
        EXPECT_EQ(o.observedTrackers, trackers);
        o.ListFrameColumns();
        EXPECT_EQ(o.frameColumnLo, lo);
        EXPECT_EQ(o.frameColumnHi, hi);
        // Drops the lists, so the next pool has to build its own.
        o.ForgetObservations();
    });
}

}  // namespace
