/*
 * Checks the constraint that makes its children meet in one point: lines, planes, spacings or
 * other intersections. The tests add child rows, name them in a compound row and then call Load,
 * after which Trace gives the live object. CheckActivation looks at which children are active and
 * estimates the point by least squares; ApplyAdvConstraints adds up the weighted misses, and
 * BackLoad writes the result and, if the row names one, an output tracker. The setup check and the
 * per-child text work on the rows alone, so their tests skip Load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "CompoundScene.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PassThruPhase.h"

namespace {

// Field of the object record that lists the object's trackers; a new output tracker is expected at
// its end.
constexpr int kObjectTrackers = 8;

TEST(IntersectsPt, TheEstimateIsTheLeastSquaresMeetingOfTheActiveChildren) {
    struct Row {
        const char* name;
        std::function<std::vector<int>(CompoundScene&)> children;
        Vector X;
    };
    // Where the children do not meet exactly, the point shares the miss: skew lines at z = 0 and z
    // = 2 give z = 1, and the planes z = 1 and z = 3 give z = 2. In that last case nothing fixes
    // y, which comes out 0. A spacing acts as the line through its centre along its step.
    const Row rows[] = {
        {"crossing lines",
         [](CompoundScene& s) {
             return std::vector<int>{s.Line("L1", {1, 0, 0}, {0, 2, 0}), s.Line("L2", {0, 1, 0}, {3, 0, 0})};
         },
         {3, 2, 0}},
        {"skew lines",
         [](CompoundScene& s) {
             return std::vector<int>{s.Line("L1", {1, 0, 0}), s.Line("L2", {0, 2, 0}, {0, 0, 2})};
         },
         {0, 0, 1}},
        {"line and plane",
         [](CompoundScene& s) {
             return std::vector<int>{s.Line("L1", {0, 0, 1}, {1, 2, 0}), s.Plane("F1", {0, 0, 1}, 5)};
         },
         {1, 2, 5}},
        {"three planes",
         [](CompoundScene& s) {
             return std::vector<int>{s.Plane("F1", {1, 0, 0}, 1), s.Plane("F2", {0, 1, 0}, 2),
                                     s.Plane("F3", {0, 0, 1}, 3)};
         },
         {1, 2, 3}},
        {"two parallel planes",
         [](CompoundScene& s) {
             return std::vector<int>{s.Plane("F1", {0, 0, 1}, 1), s.Plane("F2", {0, 0, 1}, 3),
                                     s.Plane("F3", {1, 0, 0}, 2)};
         },
         {2, 0, 2}},
        {"spacing and plane",
         [](CompoundScene& s) {
             return std::vector<int>{s.Spacing("E1", {0, 0.5, 0}, {4, 0, 1}), s.Plane("F1", {0, 1, 0}, -1)};
         },
         {4, -1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CompoundScene s;
        const std::vector<int> kids = row.children(s);
        const int x = s.t.rows.Add("X1", "IntersectsAtPoint", {}, {});
        for (size_t i = 0; i < kids.size(); ++i) {
            const RUID id = s.t.rows.RowId(kids[i]);
            s.t.s.app.Set(DT_RUID, &id, sizeof id, kAdvCnsRoot, x, kAdvCnsChildren, static_cast<int>(i));
        }
        // The children must be listed before this call, which builds the traces from the rows.
        s.Load();
        CnsTrace& c = s.Trace(x);
        EXPECT_EQ(c.CheckActivation(0), 1);
        EXPECT_EQ(c.active, 1);
        ExpectVector(c.results[0], row.X);
    }
}

TEST(IntersectsPt, ActiveWhileTheActiveChildrenFixAPoint) {
    CompoundScene s;
    const int circle = s.Child("C1", "Circle", kAdvResultRound, {0, 0, 0});
    const int x =
        s.Compound("X1", "IntersectsAtPoint",
                   {s.Line("L1", {1, 0, 0}, {0, 2, 0}), s.Line("L2", {0, 1, 0}, {3, 0, 0}), circle});
    s.Load();
    CnsTrace& c = s.Trace(x);
    struct Step {
        int second, odd;  // the active states of L2 and of the circle
        int changed, active;
        const char* why;
    };
    // The steps are one sequence on one trace, with L1 active throughout: the expected change
    // depends on the state left by the step before, so they can't be reordered. While the circle
    // is active the state is frozen either way, inactive in the second step and active in the
    // fifth, where one line alone would not be enough.
    const Step steps[] = {
        {0, 0, 0, 0, "one line fixes no point"},
        {1, 1, 0, 0, "an active child of another type holds the state"},
        {1, 0, 1, 1, "two lines"},
        {1, 0, 0, 1, "no change"},
        {0, 1, 0, 1, "held active too"},
        {0, 0, 1, 0, "one line again"},
    };
    for (const Step& step : steps) {
        c.children[1]->active = step.second;
        c.children[2]->active = step.odd;
        EXPECT_EQ(c.CheckActivation(0), step.changed) << step.why;
        EXPECT_EQ(c.active, step.active) << step.why;
    }
}

TEST(IntersectsPt, AnotherIntersectionSuppliesAPoint) {
    CompoundScene s;
    const int inner = s.Compound("X1", "IntersectsAtPoint",
                                 {s.Line("L1", {1, 0, 0}, {0, 2, 0}), s.Line("L2", {0, 1, 0}, {3, 0, 0})});
    const int outer = s.Compound("X2", "IntersectsAtPoint", {inner});
    s.Load(2);
    CnsTrace &a = s.Trace(inner), &b = s.Trace(outer);
    // The outer point depends on the inner one being active, so its first check changes nothing;
    // it succeeds only once the inner intersection has been activated.
    EXPECT_EQ(b.CheckActivation(0), 0);
    EXPECT_EQ(a.CheckActivation(0), 1);
    EXPECT_EQ(b.CheckActivation(0), 1);
    ExpectVector(b.results[0], {3, 2, 0});
    a.SetupConstraint(s.t.run.get());
    b.SetupConstraint(s.t.run.get());
    // Two world units from the inner point (3, 2, 0). At world scale 2 this is a miss of 1 with
    // weight 1 for the single child, while the text stays in world units.
    b.results[0] = {3, 2, 2};
    double err = 0, wt = 0;
    b.ApplyAdvConstraints(s.t.run.get(), &err, &wt);
    EXPECT_DOUBLE_EQ(err, 1.0) << "(X - q) / S = (0, 0, 1)";
    EXPECT_EQ(wt, 3.0);
    EXPECT_EQ(Error(b), "2.000 wcu");
}

TEST(IntersectsPt, TheWeightIsSharedByEveryChild) {
    CompoundScene s;
    const int x = s.Compound("X1", "IntersectsAtPoint",
                             {s.Line("L1", {1, 0, 0}, {0, 2, 0}), s.Line("L2", {0, 1, 0}, {3, 0, 0}),
                              s.Line("L3", {0, 0, 1}), s.Plane("F1", {0, 0, 1}, 9)},
                             2);
    s.Load(2);
    CnsTrace& c = s.Trace(x);
    // Inactive children add no rows but still count in the share, so w is 2 / 4 and not 2 / 2. The
    // sums are then 2 · 0.25 · 0.25 = 0.125 for the error and 2 · 3 · 0.25 = 1.5 for the weight.
    c.children[2]->active = c.children[3]->active = 0;
    c.results[0] = {3, 2, 1};
    double err = 0, wt = 0;
    c.ApplyAdvConstraints(s.t.run.get(), &err, &wt);
    const double w = 2.0 / 4;
    EXPECT_DOUBLE_EQ(err, 2 * w * w * 0.25) << "each line 1 wcu away, 0.5 in units of the world size";
    EXPECT_DOUBLE_EQ(wt, 2 * 3 * w * w);
    EXPECT_EQ(Error(c), "1.000 wcu");
    c.children[0]->active = c.children[1]->active = 0;
    EXPECT_EQ(Error(c), "nan wcu");
}

TEST(IntersectsPt, AnEstimateThatCannotBeSolvedLeavesItInactive) {
    CompoundScene s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A line and a plane are enough children to try the estimate, but the NaN in the normal spoils
    // the solve. The values stored in the row before Load must then survive in the trace.
    const int x =
        s.Compound("X1", "IntersectsAtPoint", {s.Line("L1", {1, 0, 0}), s.Plane("F1", {nan, 0, 1}, 2)});
    s.t.rows.SetVec(x, kAdvCnsResult0, {7, 8, 9});
    s.Load();
    CnsTrace& c = s.Trace(x);
    EXPECT_EQ(c.CheckActivation(0), 0);
    EXPECT_EQ(c.active, 0);
    ExpectVector(c.results[0], {7, 8, 9});
}

TEST(IntersectsPt, SetUpNeedsNoMembersPointKindsAndEnoughGeometry) {
    CompoundScene s;
    const int l1 = s.Line("L1", {1, 0, 0}), l2 = s.Line("L2", {0, 1, 0}), f1 = s.Plane("F1", {0, 0, 1});
    const int p1 = s.Compound("P1", "Parallel", {l1, l2});
    const int odd = s.Child("U1", "Unknown", 0, {0, 0, 0});
    struct Row {
        int row;
        int ok;
        const char* message;
    };
    const int members = s.t.rows.Add("X1", "IntersectsAtPoint", s.t.First(1), s.t.rows.Rows({l1, l2}));
    // X3 has two good lines and is refused all the same: one child of the wrong type is enough. X2
    // shows that being a compound constraint doesn't make a child usable, since Parallel supplies
    // no point.
    const Row rows[] = {
        {members, 0, "X1: Should not be any trackers on this constraint. "},
        {s.Compound("X2", "IntersectsAtPoint", {l1, p1}), 0, "X2: Child constraint P1 has the wrong type. "},
        {s.Compound("X3", "IntersectsAtPoint", {odd, l1, l2}), 0,
         "X3: Child constraint U1 has the wrong type. "},
        {s.Compound("X4", "IntersectsAtPoint", {l1}), 0,
         "X4: Child constraints' geometry insufficient to specify a point, need at least 1 point, 2 lines, 1 "
         "line and 1 "
         "plane, or three planes. "},
        {s.Compound("X5", "IntersectsAtPoint", {}), 0,
         "X5: Child constraints' geometry insufficient to specify a point, need at least 1 point, 2 lines, 1 "
         "line and 1 "
         "plane, or three planes. "},
        {s.Compound("X6", "IntersectsAtPoint", {l1, f1}), 1, ""},
    };
    for (const Row& row : rows) {
        RString messages;
        EXPECT_EQ(gIntersectsPtDesc.IsSetupOK(&s.t.s.app, row.row, messages), row.ok) << row.message;
        EXPECT_STREQ(messages.Text(), row.message);
    }
}

// A solved intersection of two lines at (3, 2, 0) written back through a writing phase, moved by one
// along x.
struct WriteBack {
    explicit WriteBack(const char* output) {
        x = s.Compound("X1", "IntersectsAtPoint",
                       {s.Line("L1", {1, 0, 0}, {0, 2, 0}), s.Line("L2", {0, 1, 0}, {3, 0, 0})});
        // The output name and the colour go into the row before Load, and BackLoad is expected to
        // find them there.
        SetText(&s.t.s.app, output, kAdvCnsRoot, x, kAdvCnsOutputName);
        s.t.rows.SetI(x, kAdvCnsColour, 0x123456);
        s.Load();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) xf.r[i][j] = i == j ? 1 : 0;
        xf.t[0] = 1, xf.t[1] = xf.t[2] = 0;
    }
    void Run(bool activate) {
        // Without this call the trace has no solved point, which is the state the unsolved case
        // needs.
        if (activate) s.Trace(x).CheckActivation(0);
        PassThruPhase phase(&s.t.s.app);
        s.Trace(x).BackLoad(&phase, xf);
    }
    int Trackers() const { return s.t.s.app.GetCount(kAdvCnsTrackerRoot); }
    Vector Solved(TkInt t) const {
        Vector v{0, 0, 0};
        ReadDatum(&s.t.s.app, kAdvCnsTrackerRoot, t, 20, &v, sizeof v);
        return v;
    }

    CompoundScene s;
    int x = -1;
    Transform xf;
};

TEST(IntersectsPt, BackLoadMakesTheOutputTrackerWhenTheObjectHasNone) {
    WriteBack b("Corner");
    const int before = b.Trackers();
    b.Run(true);
    QvoI& app = b.s.t.s.app;
    EXPECT_EQ(app.GetI(kAdvCnsRoot, b.x, kAdvCnsSolveCode), kAdvResultPoint);
    ASSERT_EQ(b.Trackers(), before + 1);
    // Trackers are numbered from 0 and a new one goes to the end, so the old count is its index.
    const TkInt t = before;
    RString name;
    app.GetRS(name, kAdvCnsTrackerRoot, t, 0);
    EXPECT_STREQ(name.Text(), "Corner");
    EXPECT_EQ(app.GetI(kAdvCnsTrackerRoot, t, 32), 0x123456);
    EXPECT_EQ(app.GetI(kAdvCnsTrackerRoot, t, 14), 1);
    EXPECT_EQ(app.GetI(kAdvCnsTrackerRoot, t, 21), 1);
    // The meeting point (3, 2, 0) moved by one along x.
    ExpectVector(b.Solved(t), {4, 2, 0});
    const int listed = app.GetCount(kAdvCnsObjectRoot, 0, kObjectTrackers);
    EXPECT_EQ(app.GetI(kAdvCnsObjectRoot, 0, kObjectTrackers, listed - 1), t);

    b.Run(true);
    EXPECT_EQ(b.Trackers(), before + 1) << "found by name the second time";
}

TEST(IntersectsPt, TheDisplayFlagsChooseTheColourFieldOfANewOutputTracker) {
    WriteBack b("Corner");
    // With this flag set the row's colour goes to field 39, and field 32 keeps what the new
    // tracker started with.
    b.s.t.s.app.trackerAppearance = 0x100;
    const TkInt t = b.Trackers();
    b.Run(true);
    EXPECT_EQ(b.s.t.s.app.GetI(kAdvCnsTrackerRoot, t, 39), 0x123456);
    EXPECT_EQ(b.s.t.s.app.GetI(kAdvCnsTrackerRoot, t, 32), 0x818283) << "the new tracker's own colour";
}

TEST(IntersectsPt, BackLoadMovesOnlyTheSolvedPositionOfAnExistingTracker) {
    WriteBack b("Corner");
    QvoI& app = b.s.t.s.app;
    const TkInt t = b.s.t.trackers[2];
    // The name alone ties the tracker to the constraint. Its colour and lock are read before the
    // run, so that the checks below show they were not overwritten as they would be for a new
    // tracker.
    SetText(&app, "Corner", kAdvCnsTrackerRoot, t, 0);
    const int colour = app.GetI(kAdvCnsTrackerRoot, t, 32), lock = app.GetI(kAdvCnsTrackerRoot, t, 14);
    const int before = b.Trackers();
    b.Run(true);
    EXPECT_EQ(b.Trackers(), before);
    ExpectVector(b.Solved(t), {4, 2, 0});
    EXPECT_EQ(app.GetI(kAdvCnsTrackerRoot, t, 32), colour);
    EXPECT_EQ(app.GetI(kAdvCnsTrackerRoot, t, 14), lock);
}

TEST(IntersectsPt, BackLoadTouchesNoTrackerWithoutAnOutputNameOrASolvedPoint) {
    WriteBack unnamed("");
    const int before = unnamed.Trackers();
    unnamed.Run(true);
    EXPECT_EQ(unnamed.Trackers(), before);

    WriteBack unsolved("Corner");
    unsolved.Run(false);
    // The count comes from the other scene, which is built in the same way and so has as many
    // trackers.
    EXPECT_EQ(unsolved.Trackers(), before) << "a never-solved point is no position";
    EXPECT_EQ(unsolved.s.t.s.app.GetI(kAdvCnsRoot, unsolved.x, kAdvCnsSolveCode), 0);
}

TEST(IntersectsPt, PerChildErrorIsTheSolvedPointsOwnError) {
    CompoundScene s;
    const int l1 = s.Line("L1", {1, 0, 0}, {0, 2, 0}), f1 = s.Plane("F1", {0, 0, 1}, 1);
    const int unsolved = s.Child("L2", "Straighten", kAdvResultNone, {0, 1, 0});
    const int x = s.Compound("X1", "IntersectsAtPoint", {l1, f1, unsolved});
    s.t.rows.SetVec(x, kAdvCnsResult0, {5, 2, 3});
    auto text = [&]() {
        RString t("x");
        // The child passed in is the unsolved one, yet the text is the error of the whole point:
        // the child doesn't select its own miss.
        gIntersectsPtDesc.PerChildError(&s.t.s.app, x, unsolved, t);
        return std::string(t.Text());
    };
    EXPECT_EQ(text(), "x") << "the point itself is not solved";
    s.t.rows.SetI(x, kAdvCnsSolveCode, kAdvResultPoint);
    // The root mean square over the two solved children is sqrt((9 + 4) / 2) = 2.550; the unsolved
    // line does not count. The text is appended, so the leading x stays.
    EXPECT_EQ(text(), "x2.550 wcu") << "3 from the line, 2 from the plane";
}

}  // namespace
