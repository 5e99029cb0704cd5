/*
 * Checks how an evenly spaced row of trackers estimates, scores and writes back its line, which
 * two results describe: the step S between neighbours and the centre C at the middle of the list.
 * A test adds the row to a scene, builds it at a world scale, places the members and then normally
 * calls CheckActivation, which makes the estimate that the error sums and BackLoad work from.
 * Members moved after that call are measured against the old estimate.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KindScene.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/solver/PassThruPhase.h"

namespace {

// Member i is never tracked: not solved, no observation.
void MakePlaceholder(KindScene& k, int i) {
    // Both values must go to zero: BackLoad leaves a member alone that has active 0 but still has
    // observations, as the third test shows.
    PtTrace& p = k.Point(k.trackers[i]);
    p.active = 0;
    p.nActive = 0;
}

Vector SolvedPosition(QvoI& app, TkInt t) {
    Vector v{0, 0, 0};
    ReadDatum(&app, kTrkTrackerRoot, t, kTrkSolvedPosition, &v, sizeof v);
    return v;
}

// C belongs to the middle index of the whole list, placeholders included. With the first of three
// lost, members 1 and 2 at x = 1 and 3 give S = 2 and a mean of 2 at index 1.5, so C steps back
// half of S to x = 1.
TEST(EvenlySpacedTrace, EstimateFromTheActiveMembersInListedOrder) {
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        std::vector<Vector> points;
        int placeholder;
        Vector S, C;
    } kCases[] = {
        {"two members", {{1, 2, 3}, {3, 2, 3}}, kNone, {2, 0, 0}, {2, 2, 3}},
        {"a placeholder between", {{1, 2, 3}, {0, 0, 0}, {3, 4, 3}}, 1, {1, 1, 0}, {2, 3, 3}},
        {"a placeholder first", {{0, 0, 0}, {1, 2, 3}, {3, 2, 3}}, 0, {2, 0, 0}, {1, 2, 3}},
        {"listed against the line", {{4, 0, 0}, {2, 0, 0}, {0, 0, 0}}, kNone, {-2, 0, 0}, {2, 0, 0}},
        {"unequal steps", {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, kNone, {2, 0, 0}, {5.0 / 3, 0, 0}},
        {"four members", {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}}, kNone, {0, 1, 0}, {0, 1.5, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        KindScene k;
        k.rows.Add("E1", "EvenlySpaced", k.First(static_cast<int>(c.points.size())));
        k.BuildAt(4.0);
        for (size_t i = 0; i < c.points.size(); ++i) k.Place(static_cast<int>(i), c.points[i]);
        if (c.placeholder != kNone) MakePlaceholder(k, c.placeholder);
        CnsTrace& t = k.Trace();
        ASSERT_EQ(t.CheckActivation(0), 1);
        ExpectVector(t.results[0], c.S);
        ExpectVector(t.results[1], c.C);
    }
}

TEST(EvenlySpacedTrace, ErrorSumsAndTextMeasureTheMissFromEachSpot) {
    KindScene k;
    const int row = k.rows.Add("E1", "EvenlySpaced", k.First(3));
    k.rows.SetD(row, kAdvCnsWeight, 6);
    k.BuildAt(2.0);
    for (int i = 0; i < 3; ++i) k.Place(i, {1.0 * i, 0, 0});
    CnsTrace& t = k.Trace();
    ASSERT_EQ(t.CheckActivation(0), 1);
    EXPECT_EQ(k.Sums(t), std::make_pair(0.0, 3 * 3 * 4.0)) << "w = 6 / 3 members";
    EXPECT_EQ(k.Error(t), "0 wcu");
    // The estimate is not made again after this move, so the spot stays at (1, 0, 0) and the miss
    // is sqrt(0.36 + 0.64) = 1. The text is the root mean square over three members in world
    // units, sqrt(1 / 3) = 0.57735, with neither weight nor world scale in it.
    k.Place(1, {1, 0.6, 0.8});
    const auto [e, w] = k.Sums(t);
    EXPECT_NEAR(e, 4 * (1.0 / 4), 1e-12) << "a miss of 1 world unit is 0.5 at world scale 2";
    EXPECT_EQ(w, 36);
    EXPECT_EQ(k.Error(t), "0.57735 wcu");
    k.Point(k.trackers[0]).active = 0;
    k.Point(k.trackers[1]).active = 0;
    k.Point(k.trackers[2]).active = 0;
    EXPECT_EQ(k.Error(t), "nan wcu");
}

TEST(EvenlySpacedTrace, BackLoadLocksPlaceholdersAtTheirSpotsOnlyForARealSpacing) {
    // A quarter turn about z and a shift: exact in doubles.
    const Transform xf{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {1, 2, 3}};
    struct Case {
        bool activate;
        int storedCode;
        bool written;
    } kCases[] = {{true, 0, true}, {false, kAdvResultSpacing, true}, {false, 0, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.storedCode + 10 * c.activate);
        KindScene k;
        const TkInt outsider = k.s.AddTracker(0, kEveryFrame);
        const int row = k.rows.Add("E1", "EvenlySpaced", k.First(4));
        k.rows.SetI(row, kAdvCnsSolveCode, c.storedCode);
        k.rows.SetVec(row, kAdvCnsResult0, {2, 0, 0});
        k.rows.SetVec(row, kAdvCnsResult0 + 1, {3, 1, 0});
        k.BuildAt();
        k.Place(0, {0, 0, 0});
        k.Place(3, {6, 0, 0});
        MakePlaceholder(k, 1);
        PtTrace& untracked = k.Point(k.trackers[2]);  // observed but not solved: left alone
        untracked.active = 0;
        untracked.nActive = 5;
        CnsTrace& t = k.Trace();
        if (c.activate) {
            ASSERT_EQ(t.CheckActivation(0), 1);
        }
        PassThruPhase writer(&k.s.app);
        t.BackLoad(&writer, xf);
        QvoI& app = k.s.app;
        const TkInt placeholder = k.trackers[1];
        EXPECT_EQ(app.GetI(kTrkTrackerRoot, placeholder, kTrkLocked), c.written ? 1 : 0);
        EXPECT_EQ(app.GetI(kTrkTrackerRoot, placeholder, kTrkSolvedState), c.written ? 1 : 0);
        EXPECT_EQ(app.GetI(kTrkTrackerRoot, k.trackers[2], kTrkLocked), 0);
        if (!c.written) continue;
        // Spot (2, 0, 0) of S (2, 0, 0) and C (3, 0, 0) or the stored (3, 1, 0), turned and shifted.
        const Vector spot = c.activate ? Vector{2, 0, 0} : Vector{2, 1, 0};
        // The rows of xf.r are the images of the axes, so (x, y, z) goes to (1 - y, 2 + x, 3 + z):
        // the estimated spot lands on (1, 4, 3), the stored one on (0, 4, 3).
        ExpectVector(SolvedPosition(app, placeholder), {1 - spot.y, 2 + spot.x, 3});
        RString text;
        gEvenlySpacedDesc.PerTrackerError(&app, row, placeholder, text);
        EXPECT_STREQ(text.Text(), "0 wcu");
        gEvenlySpacedDesc.PerTrackerError(&app, row, outsider, text);
        EXPECT_STREQ(text.Text(), "0 wcu") << "not a member: nothing appended";
    }
}

}  // namespace
