/*
 * Checks the constraint that sets the later children perpendicular to the first. Two lines or two
 * planes give a scalar row, the dot product of their directions, while a line and a plane give a
 * three-component row that pulls the line onto the normal. The first child is the fixed reference:
 * if it is inactive, no other takes its place and the constraint does not activate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CompoundScene.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

TEST(PerpendicularLines, APlaneFirstPullsEachLineAlongItsNormal) {
    CompoundScene s;
    const Vector a = vecops::Normalized({0.1, 0, 1}), b = vecops::Normalized({0, -0.2, -1});
    const int q = s.Compound("Q1", "Perpendicular", {s.Plane("F1", {0, 0, 1}), s.Line("L1", a), s.Line("L2", b)}, 2);
    s.Load();
    double wt = 0;
    // Line b points against the normal, so its row uses the sum where line a uses the difference.
    // Both residuals are then small.
    const Vector ra = Vector{0, 0, 1} - a, rb = Vector{0, 0, 1} + b;  // up to sign
    EXPECT_NEAR(ErrorSum(s, s.Trace(q), &wt), vecops::Dot(ra, ra) + vecops::Dot(rb, rb), 1e-12);
    EXPECT_EQ(wt, 2 * 3.0) << "two 3-vector rows of weight 2 / (3 - 1)";
}

TEST(PerpendicularLines, LinesAndPlanesOfOneSortGetAScalarRowAndTheirAngleLessARightAngle) {
    struct Row {
        bool planes;
        double degrees;
        const char* text;
    };
    for (const Row& row : {Row{false, 90, "0.000 degrees"}, Row{false, 70, "20.000 degrees"},
                           Row{true, 60, "30.000 degrees"}}) {
        CompoundScene s;
        const int a = row.planes ? s.Plane("A", At(0)) : s.Line("A", At(0));
        const int b = row.planes ? s.Plane("B", At(row.degrees)) : s.Line("B", At(row.degrees));
        const int q = s.Compound("Q1", "Perpendicular", {a, b});
        s.Load();
        double wt = 0;
        const double dot = std::cos(row.degrees * 3.14159265358979323846 / 180);
        // At 70 degrees the dot product is 0.342 and the sum 0.117, while the text reports 90 - 70
        // = 20 degrees.
        EXPECT_NEAR(ErrorSum(s, s.Trace(q), &wt), dot * dot, 1e-15);
        EXPECT_EQ(wt, 1.0);
        EXPECT_EQ(Error(s.Trace(q)), row.text);
    }
}

TEST(PerpendicularLines, ALineAgainstThePlaneNormalIsSatisfiedButReads180Degrees) {
    CompoundScene s;
    const int q = s.Compound("Q1", "Perpendicular", {s.Line("L1", {0, 0, -1}), s.Plane("F1", {0, 0, 1})});
    s.Load();
    // The row ignores which way the line points along the normal, but the text does not.
    EXPECT_EQ(ErrorSum(s, s.Trace(q)), 0);
    EXPECT_EQ(Error(s.Trace(q)), "180.000 degrees");
}

TEST(PerpendicularLines, OnlyTheFirstChildIsTheReference) {
    CompoundScene s;
    const int q = s.Compound("Q1", "Perpendicular", {s.Line("L1", At(0)), s.Line("L2", At(80)), s.Line("L3", At(100))});
    s.Load();
    CnsTrace& c = s.Trace(q);
    const double dot = std::cos(80 * 3.14159265358979323846 / 180);
    // The dot products are 0.174 and -0.174, so the squares are equal. A row between L2 and L3, 20
    // degrees apart, would add far more.
    EXPECT_NEAR(ErrorSum(s, c), 2 * 0.25 * dot * dot, 1e-15) << "L2 and L3 against L1 only, weight 1 / 2";
    EXPECT_EQ(Error(c), "10.000 degrees");

    c.children[0]->active = 0;
    double wt = 0;
    EXPECT_EQ(ErrorSum(s, c, &wt), 0);
    EXPECT_EQ(wt, 0);
    EXPECT_EQ(Error(c, "kept"), "kept") << "the first child inactive leaves the text";
    EXPECT_EQ(c.CheckActivation(0), 0) << "two active children, but Activate refuses";
    EXPECT_EQ(c.active, 0);
    c.children[0]->active = 1;
    EXPECT_EQ(c.CheckActivation(0), 1);
    // With the first child active but no other to compare, the text is written as nan, unlike the
    // case above where it is left alone.
    c.children[1]->active = c.children[2]->active = 0;
    EXPECT_EQ(Error(c), "nan degrees");
}

TEST(PerpendicularLines, PerChildErrorOfTheFirstChildComparesAllOthersAndOfALaterOneTheFirst) {
    CompoundScene s;
    const int l1 = s.Line("L1", At(0)), l2 = s.Line("L2", At(80)), f1 = s.Plane("F1", At(30));
    const int q = s.Compound("Q1", "Perpendicular", {l1, l2, f1});
    auto text = [&](int child) {
        RString t;
        gPerpendicularLinesDesc.PerChildError(&s.t.s.app, q, child, t);
        return std::string(t.Text());
    };
    // The root mean square is sqrt((10² + 30²) / 2) = 22.361. For L2 the plane is not considered,
    // though it is 50 degrees from that line's ideal direction.
    EXPECT_EQ(text(l1), "22.361 degrees") << "10 against L2, 30 against F1";
    EXPECT_EQ(text(l2), "10.000 degrees");
    EXPECT_EQ(text(f1), "30.000 degrees");
    // The first child is needed in each comparison, so without its solution neither it nor L2 gets
    // a text.
    s.t.rows.SetI(l1, kAdvCnsSolveCode, kAdvResultNone);
    EXPECT_EQ(text(l2), "");
    EXPECT_EQ(text(l1), "");
}

}  // namespace
