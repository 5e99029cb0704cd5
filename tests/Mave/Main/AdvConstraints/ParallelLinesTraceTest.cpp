/*
 * Checks the constraint that makes the directions of its child constraints parallel, each compared
 * with the first active child. Two lines give a row of three components, their difference after
 * matching signs; a line and a plane give one scalar row, the dot product with the normal. The
 * weight is divided by the number of children less one. Children are added before the compound
 * row, and Load has to follow both before a trace can be read or a child switched off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CompoundScene.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

TEST(ParallelLines, TwoLinesAt30DegreesGiveOneVectorRow) {
    CompoundScene s;
    const int p = s.Compound("P1", "Parallel", {s.Line("L1", At(0)), s.Line("L2", At(30))}, 2);
    s.Load();
    CnsTrace& c = s.Trace(p);
    EXPECT_EQ(Error(c), "30.000 degrees");
    double wt = 0;
    const Vector r = At(0) - At(30);  // KeepEqual: a − b for directions on the same side
    // The weight 2 enters squared. With |r|² = 2 - 2 cos 30° = 0.268 the sum is 4 * 0.268 = 1.072,
    // and the weight sum counts 4 for each of the three components.
    EXPECT_NEAR(ErrorSum(s, c, &wt), 4 * vecops::Dot(r, r), 1e-12);
    EXPECT_EQ(wt, 3 * 4.0) << "one 3-vector row of weight 2 / (2 - 1)";
}

TEST(ParallelLines, OppositeDirectionsSatisfyTheRowsButReport180Degrees) {
    CompoundScene s;
    const int p = s.Compound("P1", "Parallel", {s.Line("L1", {0, 0, 1}), s.Line("L2", {0, 0, -1})});
    s.Load();
    // The directions point opposite ways, so the row takes a + b, which is zero here. The text
    // measures the angle without that sign change.
    EXPECT_EQ(ErrorSum(s, s.Trace(p)), 0);
    EXPECT_EQ(Error(s.Trace(p)), "180.000 degrees");
}

TEST(ParallelLines, ALineAndAPlaneGiveOneScalarRow) {
    struct Row {
        Vector line;
        const char* text;
    };
    for (const Row& row : {Row{At(40), "0.000 degrees"}, Row{{std::cos(0.25), 0, std::sin(0.25)}, "14.324 degrees"}}) {
        CompoundScene s;
        const int p = s.Compound("P1", "Parallel", {s.Line("L1", row.line), s.Plane("F1", {0, 0, 1})});
        s.Load();
        double wt = 0;
        // For the second line the dot product with the normal is sin 0.25 = 0.247, and the text
        // gives the angle out of the plane, 0.25 radians = 14.324 degrees.
        EXPECT_NEAR(ErrorSum(s, s.Trace(p), &wt), row.line.z * row.line.z, 1e-15);
        EXPECT_EQ(wt, 1.0);
        EXPECT_EQ(Error(s.Trace(p)), row.text);
    }
}

TEST(ParallelLines, ASpacingEntersAsAUnitDirection) {
    CompoundScene s;
    const int p = s.Compound("P1", "Parallel", {s.Spacing("E1", 3 * At(30)), s.Line("L1", At(0))});
    s.Load();
    // The spacing has length 3 and is normalised first. Used as it stands, it would give a squared
    // residual of 9 + 1 - 6 cos 30° = 4.80 instead of 0.268.
    const Vector r = At(30) - At(0);
    EXPECT_NEAR(ErrorSum(s, s.Trace(p)), vecops::Dot(r, r), 1e-12);
    EXPECT_EQ(Error(s.Trace(p)), "30.000 degrees");
}

TEST(ParallelLines, AZeroSpacingDropsOnlyItsOwnRow) {
    CompoundScene s;
    const int p = s.Compound("P1", "Parallel", {s.Line("L1", At(0)), s.Spacing("E1", {0, 0, 0}), s.Line("L2", At(30))});
    s.Load();
    double wt = 0;
    const Vector r = At(0) - At(30);
    // The dropped spacing still counts in the divisor: the weight is 1 / (3 - 1) = 0.5, squared
    // 0.25, and the one remaining row adds 3 * 0.25 = 0.75 to the weight sum.
    EXPECT_NEAR(ErrorSum(s, s.Trace(p), &wt), 0.25 * vecops::Dot(r, r), 1e-12);
    EXPECT_EQ(wt, 0.75);
    // This call accumulates into the run's equations instead of the sums, where normalising a zero
    // vector would leave NaN.
    s.Trace(p).ApplyAdvConstraints(s.t.run.get(), nullptr, nullptr);
    for (int i = 0; i < CompoundScene::kColumns; ++i) EXPECT_TRUE(std::isfinite(s.g(i))) << i;
}

TEST(ParallelLines, TheReferenceIsTheFirstActiveChildAndTheWeightCountsEveryChild) {
    CompoundScene s;
    const int p = s.Compound("P1", "Parallel",
                             {s.Line("L1", At(90)), s.Line("L2", At(0)), s.Line("L3", At(90)), s.Line("L4", At(20))}, 3);
    s.Load();
    CnsTrace& c = s.Trace(p);
    c.children[0]->active = 0;
    c.children[2]->active = 0;
    const Vector r = At(0) - At(20);
    double wt = 0;
    EXPECT_NEAR(ErrorSum(s, c, &wt), vecops::Dot(r, r), 1e-12) << "weight 3 / (4 - 1)";
    EXPECT_EQ(wt, 3.0);
    EXPECT_EQ(Error(c), "20.000 degrees") << "against L2, not the inactive L1";
    c.children[3]->active = 0;
    EXPECT_EQ(ErrorSum(s, c, &wt), 0);
    EXPECT_EQ(wt, 0) << "a single active child adds nothing";
    EXPECT_EQ(Error(c), "nan degrees");
}

TEST(ParallelLines, ActivatesOnTwoActiveChildren) {
    CompoundScene s;
    const int off = s.Line("L3", At(10));
    // The child has to be disabled before Load, because a disabled row is left out of the children
    // and the compound then has one child, too few to activate.
    s.t.rows.SetI(off, kAdvCnsEnable, 0);
    const int p = s.Compound("P1", "Parallel", {s.Line("L1", At(0)), s.Line("L2", At(30))});
    const int q = s.Compound("P2", "Parallel", {s.Line("L4", At(0)), off});
    s.Load();
    CnsTrace& c = s.Trace(p);
    c.children[1]->active = 0;
    EXPECT_EQ(c.CheckActivation(0), 0);
    c.children[1]->active = 1;
    EXPECT_EQ(c.CheckActivation(0), 1);
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(c.firstColumn, -1);
    c.SetupConstraint(s.t.run.get());
    EXPECT_EQ(c.firstColumn, -1) << "no unknowns of its own";
    EXPECT_EQ(s.Trace(q).children.size(), 1u) << "a disabled child is not loaded";
    EXPECT_EQ(s.Trace(q).CheckActivation(0), 0);
}

TEST(ParallelLines, SetUpTakesLinesPlanesAndSpacingsOnly) {
    CompoundScene s;
    const int circle = s.Child("C1", "Circle", kAdvResultRound, {0, 0, 0});
    const int bad = s.Compound("P1", "Parallel", {s.Line("L1", At(0)), circle});
    const int one = s.Compound("P2", "Parallel", {s.Plane("F1", {0, 0, 1})});
    const int good = s.Compound("P3", "Parallel", {s.Line("L2", At(0)), s.Plane("F2", {0, 0, 1}), s.Spacing("E1", At(3))});
    // One buffer is passed to all three checks, so the messages join up in call order and the
    // accepted row adds nothing.
    RString messages;
    EXPECT_EQ(gParallelLinesDesc.IsSetupOK(&s.t.s.app, bad, messages), 0);
    EXPECT_EQ(gParallelLinesDesc.IsSetupOK(&s.t.s.app, one, messages), 0);
    EXPECT_EQ(gParallelLinesDesc.IsSetupOK(&s.t.s.app, good, messages), 1);
    EXPECT_STREQ(messages.Text(),
                 "P1: Child constraint C1 has the wrong type. P2: Should be 2 or more child constraints. ");
}

TEST(ParallelLines, PerChildErrorComparesOneSolvedChildWithItsSolvedSiblings) {
    CompoundScene s;
    const int l1 = s.Line("L1", At(0)), l2 = s.Line("L2", At(30)), f1 = s.Plane("F1", {0, 0, 1});
    const int unsolved = s.Child("L3", "Straighten", kAdvResultNone, At(80));
    const int p = s.Compound("P1", "Parallel", {l1, l2, f1, unsolved});
    // The text starts as "x" to show that the error is appended and that nothing is written when
    // there is nothing to compare.
    auto text = [&](int child) {
        RString t("x");
        gParallelLinesDesc.PerChildError(&s.t.s.app, p, child, t);
        return std::string(t.Text());
    };
    // The value is a root mean square over solved siblings, sqrt((30² + 0²) / 2) = 21.213.
    // Counting the unsolved child at 80 degrees would give 49.329.
    EXPECT_EQ(text(l1), "x21.213 degrees") << "30 against L2 and 0 against the plane";
    EXPECT_EQ(text(unsolved), "x");
    s.t.rows.SetI(l2, kAdvCnsSolveCode, kAdvResultNone);
    s.t.rows.SetI(f1, kAdvCnsSolveCode, kAdvResultNone);
    EXPECT_EQ(text(l1), "x") << "no solved sibling";
}

}  // namespace
