#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ConstrainedSolve.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

using vecops::Add;
using vecops::Cross;
using vecops::Dot;
using vecops::Length;
using vecops::Normalized;
using vecops::Scale;
using vecops::Sub;

// Four members along a line through base with direction d, either side of base.
std::vector<Vector> OnLine(const Vector& base, const Vector& d) {
    std::vector<Vector> points;
    for (double t : {-1.5, -0.7, 0.7, 1.5}) points.push_back(Add(base, Scale(t, d)));
    return points;
}

std::vector<Vector> Joined(std::vector<Vector> a, const std::vector<Vector>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The least-squares line direction (principal) or plane normal of the solved trackers first to first + 3.
Vector FitOf(QvoI& app, TkInt first, bool principal) {
    const std::vector<Vector> p = ConstrainedSolve::SolvedRange(app, first, 4);
    Vector axis{0, 0, 0};
    EXPECT_TRUE(FitAxis(p, Centroid(p), principal, axis));
    return axis;
}

// How far from parallel (0) or perpendicular (90) two directions are, in degrees, either sign.
double AngleMiss(const Vector& a, const Vector& b, double target) {
    const double angle = Angle(a, b);
    return std::fabs(std::min(angle, 180 - angle) - target);
}

// The distance between the least-squares lines of trackers 0-3 and 4-7, a fraction of the first's span.
double LinesMiss(QvoI& app) {
    const std::vector<Vector> a = ConstrainedSolve::SolvedRange(app, 0, 4),
                              b = ConstrainedSolve::SolvedRange(app, 4, 4);
    const Vector across = Normalized(Cross(FitOf(app, 0, true), FitOf(app, 4, true)));
    return std::fabs(Dot(Sub(Centroid(b), Centroid(a)), across)) / Length(Sub(a[3], a[0]));
}

// The difference of the spacings of trackers 0-3 and 4-7, a fraction of the first.
double SpacingsMiss(QvoI& app) {
    const std::vector<double> c = {0, 1, 2, 3};
    Vector mean, s0, s1;
    FitSpacing(ConstrainedSolve::SolvedRange(app, 0, 4), c, mean, s0);
    FitSpacing(ConstrainedSolve::SolvedRange(app, 4, 4), c, mean, s1);
    return Length(Sub(s0, s1)) / Length(s0);
}

const RUID kNoSuchRow = 987654321;

struct CompoundCase {
    const char* name;
    std::vector<Vector> placed;  // trackers 0 to 7
    // Adds the children (at weight 100), the compound and a bad row; returns the compound's row.
    std::function<int(CnsRows&)> rows;
    int code;
    const char* badText;                // what the solve prints for the bad row
    std::function<double(QvoI&)> miss;  // the relation's miss on the solved trackers
    // The shot's length: the meeting point's distance along the view is held by the measurements
    // alone, which on the longer shot put the free solve's members well within the tolerance.
    int frames = 60;
};

// Two children on trackers 0-3 and 4-7, of the kinds given, at weight 100.
void AddChildren(CnsRows& rows, const char* kind0, const char* kind1) {
    rows.SetD(rows.Add("A", kind0, rows.Trackers({0, 1, 2, 3})), kAdvCnsWeight, 100);
    rows.SetD(rows.Add("B", kind1, rows.Trackers({4, 5, 6, 7})), kAdvCnsWeight, 100);
}
// The compound of kind over the first two rows (the children).
int AddCompound(CnsRows& rows, const char* kind) { return rows.Add("C1", kind, {}, rows.Rows({0, 1})); }

// Members placed exactly on two lines, a line and a plane or two evenly spaced rows that stand in a
// relation, 0.5 px of noise, the children and the compound at weight 100: the relation holds at least
// three times better than in the solve without constraints and the camera is no worse. Beside each a bad
// compound row is refused with its message (a NaN weight leaves its row out) and the rest solves.
TEST(CompoundConstraintSolve, ChildrenSolveIntoTheirRelation) {
    const Vector d = Normalized({0.8, 0.4, 0.3}), e = Normalized(Cross(d, {0.2, -0.3, 1}));
    const Vector f = Normalized({-0.3, 0.6, 0.8}), X{0.1, 7.2, 0.2}, S{0.45, 0.12, -0.1};
    const Vector A{-0.3, 6.8, -0.6}, B{0.4, 7.6, 0.6};
    // A plane through B that holds the direction d, corners of a skewed quad.
    const std::vector<Vector> plane = {
        Add(B, Add(Scale(-1.2, d), Scale(-0.8, e))), Add(B, Add(Scale(1.1, d), Scale(-0.9, e))),
        Add(B, Add(Scale(1.3, d), Scale(0.7, e))), Add(B, Add(Scale(-1.0, d), Scale(0.9, e)))};
    std::vector<Vector> spaced;
    for (const Vector& base : {A, B})
        for (int i = 0; i < 4; ++i) spaced.push_back(Add(base, Scale(i - 1.5, S)));
    const CompoundCase kCases[] = {
        {"Parallel lines", Joined(OnLine(A, d), OnLine(B, d)),
         [](CnsRows& rows) {
             AddChildren(rows, "Straighten", "Straighten");
             rows.Add("P9", "Parallel", {}, {rows.RowId(0), kNoSuchRow});
             return AddCompound(rows, "Parallel");
         },
         kAdvResultSolved, "Camera01: P9: Child constraint 2 names no constraint, change or remove it. ",
         [](QvoI& app) { return AngleMiss(FitOf(app, 0, true), FitOf(app, 4, true), 0); }},
        {"Parallel line and plane", Joined(OnLine(A, d), plane),
         [](CnsRows& rows) {
             AddChildren(rows, "Straighten", "FlattenPlane");
             rows.Add("P9", "Perpendicular", {}, rows.Rows({0}));
             return AddCompound(rows, "Parallel");
         },
         kAdvResultSolved, "Camera01: P9: Should be 2 or more child constraints. ",
         [](QvoI& app) { return AngleMiss(FitOf(app, 0, true), FitOf(app, 4, false), 90); }},
        {"Perpendicular lines", Joined(OnLine(A, d), OnLine(B, e)),
         [](CnsRows& rows) {
             AddChildren(rows, "Straighten", "Straighten");
             rows.Add("P9", "SameSpacing", {}, rows.Rows({0, 1}));
             return AddCompound(rows, "Perpendicular");
         },
         kAdvResultSolved, "Camera01: P9: Child constraint A has the wrong type. ",
         [](QvoI& app) { return AngleMiss(FitOf(app, 0, true), FitOf(app, 4, true), 90); }},
        {"SameSpacing", spaced,
         [](CnsRows& rows) {
             AddChildren(rows, "EvenlySpaced", "EvenlySpaced");
             rows.SetD(rows.Add("P9", "Parallel", {}, rows.Rows({0, 1})), kAdvCnsWeight, std::nan(""));
             return AddCompound(rows, "SameSpacing");
         },
         kAdvResultSolved,
         "P9 (Parallel) on 2 child constraints. \nEnabled, Not frozen, Weight: nan\nNot solved.\n",
         SpacingsMiss},
        {"IntersectsAtPoint", Joined(OnLine(X, d), OnLine(X, f)),
         [](CnsRows& rows) {
             AddChildren(rows, "Straighten", "Straighten");
             rows.Add("P9", "IntersectsAtPoint", {},
                      {rows.RowId(0), rows.RowId(rows.Add("Q", "Parallel", {}, {}))});
             const int row = rows.Add("C1", "IntersectsAtPoint", {}, rows.Rows({0, 1}));
             SetText(&rows.app, "X1", kAdvCnsRoot, row, kAdvCnsOutputName);
             return row;
         },
         kAdvResultPoint, "P9: Child constraint Q has the wrong type. ", LinesMiss, 100},
    };
    for (const CompoundCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ConstrainedSolve s(c.placed, c.rows, c.frames);
        EXPECT_EQ(s.out.GetI(kAdvCnsRoot, s.row, kAdvCnsSolveCode), c.code) << s.messages;
        EXPECT_NE(s.messages.find(c.badText), std::string::npos) << s.messages;
        const double held = c.miss(s.out), free = c.miss(s.freeOut);
        EXPECT_LT(held, free / 3);
        s.ExpectCameraNoWorse();
        if (c.code != kAdvResultPoint) continue;
        // The meeting point: the constraint's result and its output tracker, made by the solve.
        const TkInt output = s.out.GetCount(kTrkTrackerRoot) - 1;
        ASSERT_EQ(output, s.freeOut.GetCount(kTrkTrackerRoot));
        const Vector truth = s.constrained.TruthToSolved(X);
        EXPECT_LT(Length(Sub(s.Result(0), truth)), 0.01 * s.SceneSize());
        EXPECT_LT(Length(Sub(ConstrainedSolve::Solved(s.out, output), truth)), 0.01 * s.SceneSize());
    }
}

}  // namespace
