/*
 * Tests of the distance ratio constraint, whose four members A to D give the residual |AB| /
 * (ratio·|CD|) - 1. The error text shows it as a percentage and the error sum as its square times
 * the squared weight. Each test adds its rows, builds the scene and only then places the points,
 * since their traces come from the build.
 */
#include <gtest/gtest.h>

#include "KindScene.h"

namespace {

// Members at |AB| = 2, |CD| = 1 at the world scale, all scaled by spread.
void PlaceTwoToOne(KindScene& k, double spread) {
    k.Place(0, {0, 0, 0});
    k.Place(1, {2 * spread, 0, 0});
    k.Place(2, {0, spread, 0});
    k.Place(3, {0, 2 * spread, 0});
}

TEST(DistanceRatioTrace, ResidualAndErrorTextFollowTheRatio) {
    struct Case {
        double ratio, worldScale, spread;
        const char* text;
        double error;  // over w²
    } kCases[] = {{2, 1, 1, "0.000 percent", 0},
                  {1, 1, 1, "100.000 percent", 1},
                  {1, 5, 3, "100.000 percent", 1},
                  {4, 0.5, 0.25, "-50.000 percent", 0.25}};
    // With |AB| = 2|CD|, ratio 4 gives 2/4 - 1 = -0.5: the text reads -50 percent and the sum is
    // 9·0.25 = 2.25. The two cases of ratio 1 differ in scale and spread but must agree.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ratio);
        KindScene k;
        const int row = k.rows.Add("R1", "DistanceRatio", k.First(4));
        k.rows.SetD(row, kAdvCnsArg0, c.ratio);
        k.rows.SetD(row, kAdvCnsWeight, 3);
        k.BuildAt(c.worldScale);
        PlaceTwoToOne(k, c.spread);
        CnsTrace& t = k.Trace();
        ASSERT_EQ(t.CheckActivation(0), 1);
        EXPECT_EQ(k.Error(t), c.text);
        const auto [e, w] = k.Sums(t);
        EXPECT_NEAR(e, 9 * c.error, 1e-12);
        EXPECT_EQ(w, 9);
    }
}

TEST(DistanceRatioTrace, StaysOffWithoutFourSolvedMembersAndNeverDividesByZero) {
    KindScene k;
    const int zero = k.rows.Add("R1", "DistanceRatio", k.First(4));
    k.rows.SetD(zero, kAdvCnsArg0, 0);
    const Pint other = k.s.AddObject();
    std::vector<RUID> lost = k.First(3);
    // The fourth member is a tracker of another object, so this object has no trace for it and R2
    // can never activate.
    lost.push_back(k.rows.TrackerId(k.s.AddTracker(other, kEveryFrame)));
    k.rows.Add("R2", "DistanceRatio", lost);
    k.BuildAt();
    PlaceTwoToOne(k, 1);
    CnsTrace& byZero = k.Trace(0);
    k.Point(k.trackers[3]).active = 0;
    EXPECT_EQ(byZero.CheckActivation(0), 0) << "three solved members";
    k.Point(k.trackers[3]).active = 1;
    ASSERT_EQ(byZero.CheckActivation(0), 1);
    // Activation succeeds here, yet dividing by the zero ratio would be undefined, so both sums
    // stay exactly zero.
    EXPECT_EQ(k.Sums(byZero), std::make_pair(0.0, 0.0)) << "a zero ratio adds no term";

    // A at B leaves the ratio without a value: refused, with one message however often it is tried.
    byZero.active = 0;
    // B moves onto A, which makes |AB| zero.
    k.Place(1, {0, 0, 0});
    EXPECT_EQ(byZero.CheckActivation(0), 0);
    EXPECT_EQ(byZero.CheckActivation(0), 0);
    EXPECT_EQ(k.TimesSaid("R1: Trackers A and B, or C and D, are at one point"), 1);

    CnsTrace& missing = k.Trace(1);
    EXPECT_EQ(missing.CheckActivation(0), 0);
    EXPECT_EQ(k.Error(missing), "nan percent") << "a member without a trace in the object";
}

}  // namespace
