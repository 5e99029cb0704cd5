/*
 * Checks the constraint that makes child spacings equal as vectors, apart from their sign. Each
 * active child is compared with the first active one, in a row of three components divided by the
 * world size and weighted by the weight over the number of children less one. The error text uses
 * world units instead. Rows are added and frozen before Load; active flags are changed on the
 * loaded traces.
 */
#include <gtest/gtest.h>

#include <string>

#include "CompoundScene.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

TEST(SameSpacing, OppositeSpacingsAreMatchedAgainstTheReversedVector) {
    CompoundScene s;
    const int c = s.Compound("S1", "SameSpacing", {s.Spacing("E1", {1, 0, 0}), s.Spacing("E2", {-1.2, 0, 0})});
    s.Load();
    double wt = 0;
    // The vectors point opposite ways, so they are added: 1 + (-1.2) = -0.2, squared 0.04. A plain
    // difference would be 2.2.
    EXPECT_NEAR(ErrorSum(s, s.Trace(c), &wt), 0.04, 1e-15) << "residual (-0.2, 0, 0)";
    EXPECT_EQ(wt, 3.0);
    EXPECT_EQ(Error(s.Trace(c)), "0.2 wcu");
}

TEST(SameSpacing, ErrorTextHasOneSignificantDigit) {
    CompoundScene s;
    const int c = s.Compound("S1", "SameSpacing", {s.Spacing("E1", {1, 0, 0}), s.Spacing("E2", {1.0345, 0, 0})});
    s.Load();
    EXPECT_EQ(Error(s.Trace(c)), "0.03 wcu");
}

TEST(SameSpacing, RowsAreInUnitsOfTheWorldSize) {
    CompoundScene s;
    const int c = s.Compound("S1", "SameSpacing", {s.Spacing("E1", {2, 0, 0}), s.Spacing("E2", {2.5, 0, 0})});
    s.Load(4);
    // The difference of 0.5 is divided by the world size 4, giving 0.125 before it is squared.
    EXPECT_NEAR(ErrorSum(s, s.Trace(c)), 0.125 * 0.125, 1e-15);
    EXPECT_EQ(Error(s.Trace(c)), "0.5 wcu") << "the text stays in world units";
}

TEST(SameSpacing, AFrozenChildOnlyPullsTheOther) {
    CompoundScene s;
    const int e1 = s.Spacing("E1", {1, 0, 0});
    s.t.rows.SetI(e1, kAdvCnsFreeze, 1);
    const int c = s.Compound("S1", "SameSpacing", {e1, s.Spacing("E2", {1.5, 0, 0})});
    s.Load();
    ASSERT_EQ(s.Trace(e1).firstColumn, -1);
    // The frozen child has no columns, so the three unknowns of E2, starting at f, are the whole
    // of what the row may touch.
    const int f = s.Trace(c).children[1]->firstColumn;
    // The equations are cleared so that the exact zeros expected below are not disturbed by
    // earlier sums.
    s.Clear();
    s.Trace(c).ApplyAdvConstraints(s.t.run.get(), nullptr, nullptr);
    for (int i = 0; i < CompoundScene::kColumns; ++i) {
        const bool own = i >= f && i < f + 3;
        EXPECT_EQ(s.N(i, i), own ? 1.0 : 0.0) << i;
        EXPECT_EQ(s.g(i), i == f ? -0.5 : 0.0) << i;  // the step takes E2 back by 0.5
    }
}

TEST(SameSpacing, TheReferenceIsTheFirstActiveChildAndTheWeightCountsEveryChild) {
    CompoundScene s;
    const int c = s.Compound("S1", "SameSpacing",
                             {s.Spacing("E1", {5, 0, 0}), s.Spacing("E2", {1, 0, 0}), s.Spacing("E3", {9, 0, 0}),
                              s.Spacing("E4", {1.3, 0, 0})}, 3);
    s.Load();
    CnsTrace& t = s.Trace(c);
    t.children[0]->active = t.children[2]->active = 0;
    // The inactive E1 and E3 still count in the divisor: the weight is 3 / (4 - 1) = 1 and the sum
    // is 0.3² = 0.09.
    EXPECT_NEAR(ErrorSum(s, t), 0.09, 1e-15) << "E4 against E2, weight 3 / 3";
    EXPECT_EQ(Error(t), "0.3 wcu");
    t.children[3]->active = 0;
    EXPECT_EQ(ErrorSum(s, t), 0);
    EXPECT_EQ(Error(t), "nan wcu");
}

TEST(SameSpacing, PerChildErrorNeedsASolvedChildAndSolvedSiblings) {
    CompoundScene s;
    const int e1 = s.Spacing("E1", {1, 0, 0}), e2 = s.Spacing("E2", {-1.2, 0, 0});
    const int unsolved = s.Child("E3", "EvenlySpaced", kAdvResultNone, {7, 0, 0});
    const int c = s.Compound("S1", "SameSpacing", {e1, e2, unsolved});
    auto text = [&](int child) {
        RString t("x");
        gSameSpacingDesc.PerChildError(&s.t.s.app, c, child, t);
        return std::string(t.Text());
    };
    // E3 is unsolved and left out. Its difference of 6 would otherwise raise the root mean square
    // to about 4.2.
    EXPECT_EQ(text(e1), "x0.2 wcu");
    EXPECT_EQ(text(unsolved), "x");
    s.t.rows.SetI(e2, kAdvCnsSolveCode, kAdvResultNone);
    EXPECT_EQ(text(e1), "x");
}

}  // namespace
