#include <gtest/gtest.h>

#include <cmath>

#include "KindScene.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/StraightenTrace.h"

namespace {

const Vector kBase{0, 1, 0}, kAxis{0.6, 0, 0.8};  // the line's point nearest the origin and its axis
Vector OnLine(double t) { return kBase + t * kAxis; }

TEST(StraightenTrace, TwoMembersGiveTheLineFromTheFirstToTheSecond) {
    KindScene k;
    CnsTrace& c = k.Make("Straighten", {OnLine(3), OnLine(-1)});
    EXPECT_EQ(c.CheckActivation(0), 1);
    ExpectVector(c.results[0], -1.0 * kAxis, 1e-9);
    ExpectVector(c.results[1], kBase, 1e-9);
    EXPECT_NEAR(KindScene::Sums(c).first, 0, 1e-20) << "both members start on the line";
}

TEST(StraightenTrace, CoincidentMembersWaitForADirection) {
    for (int n : {2, 3}) {
        KindScene k;
        CnsTrace& c = k.Make("Straighten", std::vector<Vector>(n, OnLine(1)));
        EXPECT_EQ(c.CheckActivation(0), 0) << n;
        k.Point(k.trackers[1]).cur = OnLine(2);
        EXPECT_EQ(c.CheckActivation(0), 1) << n;
        EXPECT_NEAR(std::fabs(vecops::Dot(c.results[0], kAxis)), 1, 1e-12);
    }
}

// Members at 4 places on a line and a far one off it: the far one counts toward the member weight only.
TEST(StraightenTrace, TheEstimateZeroTrackerAndErrorSumsFollowTheActiveMembers) {
    KindScene k;
    CnsTrace& base = k.Make("Straighten", {OnLine(-1), OnLine(0.5), OnLine(2), OnLine(4), {5, 5, 5}});
    auto& c = static_cast<StraightenTrace&>(base);
    k.Point(k.trackers[4]).wantFar = 1;
    k.Camera().worldSize = 2;
    ASSERT_EQ(c.CheckActivation(0), 1);
    EXPECT_EQ(c.validTrackerCount, 4);
    EXPECT_EQ(c.usableTrackerCount, 5);
    EXPECT_NEAR(std::fabs(vecops::Dot(c.results[0], kAxis)), 1, 1e-12);
    ExpectVector(c.results[1], kBase, 1e-9);
    EXPECT_EQ(c.zeroPtIdx, -1);

    // The member nearest the centroid (t = 1.375) pins P0 to its foot; nothing is off the line.
    auto [e, w] = KindScene::Sums(c);
    EXPECT_EQ(c.zeroPtIdx, 2);
    EXPECT_EQ(c.zeroValidCount, 4);
    ExpectVector(c.results[1], OnLine(2), 1e-9);
    EXPECT_NEAR(e, 0, 1e-20);
    EXPECT_DOUBLE_EQ(w, 4 * 3 * (1 / 5.0) * (1 / 5.0) + 1 + 1);

    // A member off the line by 0.3 (world units; the rows are in units of the world scale 2).
    c.Save();
    k.Point(k.trackers[0]).cur = OnLine(-1) + Vector{0, 0.3, 0};
    e = KindScene::Sums(c).first;
    EXPECT_NEAR(e, (0.2 * 0.2) * (0.15 * 0.15), 1e-15);
    EXPECT_EQ(KindScene::Error(c), "0.15 wcu");

    // A lost member changes the valid count: the zero tracker is chosen again; Restore brings it back.
    k.Point(k.trackers[3]).active = 0;
    EXPECT_EQ(c.CheckActivation(0), 0);
    KindScene::Sums(c);
    EXPECT_EQ(c.zeroPtIdx, 1);
    c.Restore();
    EXPECT_EQ(c.zeroPtIdx, 2);
    EXPECT_EQ(c.zeroValidCount, 4);
    ExpectVector(c.results[1], OnLine(2), 1e-9);

    // Frozen: only the member rows.
    c.frozen = 1;
    EXPECT_DOUBLE_EQ(KindScene::Sums(c).second, 3 * 3 * (1 / 5.0) * (1 / 5.0));
}

TEST(StraightenTrace, TooFewActiveMembersNeverCrashAndTheRecordTellsWhy) {
    KindScene k;
    CnsTrace& base = k.Make("Straighten", {OnLine(0), OnLine(1), OnLine(2)});
    auto& c = static_cast<StraightenTrace&>(base);
    k.Point(k.trackers[1]).active = 0;
    k.Point(k.trackers[2]).active = 0;
    EXPECT_EQ(c.CheckActivation(0), 0);
    EXPECT_EQ(c.Activate(), 0);

    // Active with one member left (members lost between passes): it is the zero tracker.
    c.active = 1;
    c.results[0] = kAxis;
    EXPECT_DOUBLE_EQ(KindScene::Sums(c).second, 3 / 9.0 + 1 + 1);
    EXPECT_EQ(c.zeroPtIdx, 0);
    const Lytic record = StraightenZPfailRecord(c, 1);
    const char* kKeys[] = {"ntrk",
                           "vc",
                           "active",
                           "usableTrackerCount",
                           "validTrackerCount",
                           "previouslySolved",
                           "zeroPtIdx",
                           "zeroValidCount",
                           "save_zeroPtIdx",
                           "save_zeroValidCount"};
    ASSERT_EQ(record.fields.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_STREQ(record.fields[i].first.Text(), kKeys[i]);
    EXPECT_STREQ(record.fields[0].second.Text(), "3");
    EXPECT_STREQ(record.fields[1].second.Text(), "1");

    // No active member: no zero tracker, only the norm row, and a NaN error.
    k.Point(k.trackers[0]).active = 0;
    c.validTrackerCount = 0;
    EXPECT_DOUBLE_EQ(KindScene::Sums(c).second, 1);
    EXPECT_EQ(c.zeroPtIdx, -1);
    EXPECT_EQ(KindScene::Error(c), "nan wcu");
}

TEST(StraightenTrace, PerTrackerErrorIsTheSolvedPointsDistanceFromTheStoredLine) {
    KindScene k;
    k.Make("Straighten", {OnLine(0), OnLine(1)});
    EXPECT_EQ(k.TrackerError(gStraightenDesc, 1, {5, 3, 0}, {1, 0, 0}, {0, 1, 0}), "was 2 wcu");
    EXPECT_EQ(k.TrackerError(gStraightenDesc, 2, {5, 3, 0}, {1, 0, 0}, {0, 1, 0}), "was ");
}

}  // namespace
