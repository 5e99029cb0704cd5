/*
 * Checks when a lens counts as distorted and what the per-type coefficient functions return. The
 * central case starts from Neutral(), disturbs one coefficient at a time and expects the verdict
 * to flip. Types are plain integers, and the loops start at 2 because type 1 has no advanced
 * coefficients.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/lens/SolverLensModel.h"

namespace {

SolverLensModel Neutral(int type) {
    SolverLensModel lens = SolverLensModelInitial();
    lens.type = type;
    for (int i = 0; i < AdvLensCoefficientCount(type); ++i) lens.adv[i] = AdvLensNeutralValue(type, i);
    return lens;
}

TEST(SolverLensModel, ClassicDistortionIgnoresEccentricityAndDistance) {
    SolverLensModel lens = SolverLensModelInitial();
    EXPECT_EQ(lens.IsDistorted(), 0);
    lens.eccentricity = 0.5;
    lens.anamorphicDistance = 3;
    EXPECT_EQ(lens.IsDistorted(), 0);
    lens.squeeze = 1.1;
    EXPECT_EQ(lens.IsDistorted(), 1);
}

TEST(SolverLensModel, NeutralCoefficientsPerType) {
    for (int type = 2; type <= kLensTypeCount; ++type) {
        SCOPED_TRACE(type);
        SolverLensModel lens = Neutral(type);
        const bool fisheye = type >= kLensFisheyeStereographic;
        EXPECT_EQ(AdvLensAtDefaults(type, lens.adv), 1);
        // Fisheye types report distortion even with neutral coefficients, so IsDistorted cannot
        // stand in for AdvLensAtDefaults.
        EXPECT_EQ(lens.IsDistorted(), fisheye ? 1 : 0);
        for (int i = 0; i < AdvLensCoefficientCount(type); ++i) {
            SolverLensModel moved = lens;
            moved.adv[i] += 0.25;
            EXPECT_EQ(AdvLensAtDefaults(type, moved.adv), 0) << "index " << i;
            EXPECT_EQ(moved.IsDistorted(), 1) << "index " << i;
        }
        // NaN compares unequal to everything, itself included; it has to count as moved, or a
        // broken lens would pass for an undistorted one.
        lens.adv[0] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(lens.IsDistorted(), 1);
        EXPECT_EQ(AdvLensAtDefaults(type, lens.adv), 0);
    }
    // The classic type answers 0 even straight from Neutral(), so a 0 does not prove that a
    // coefficient was moved.
    EXPECT_EQ(AdvLensAtDefaults(kLensClassic, Neutral(kLensClassic).adv), 0);
    EXPECT_EQ(Ana6thAtDefaults(Neutral(kLensAnamorphic6).adv), 1);
    EXPECT_EQ(MergedAtDefaults(Neutral(kLensMerged6).adv), 1);
}

TEST(SolverLensModel, CoefficientCountsAndNames) {
    // Entry 0 belongs to type 2, so type 12 reads entry 10. A further type needs its own entry
    // here, or the loop runs past the array.
    const int kCounts[] = {8, 23, 7, 14, 8, 23, 14, 8, 8, 8, 8};
    for (int type = 2; type <= kLensTypeCount; ++type)
        EXPECT_EQ(AdvLensCoefficientCount(type), kCounts[type - 2]);
    EXPECT_EQ(AdvLensCoefficientCount(1), 0);
    EXPECT_EQ(AdvLensCoefficientCount(13), 0);
    EXPECT_STREQ(LensModelName(0), "Undefined");
    EXPECT_STREQ(LensModelName(6), "Std. Radial 4th-order");
    EXPECT_STREQ(LensModelName(12), "Fisheye, Orthographic");
    EXPECT_EQ(LensModelName(13), nullptr);
    EXPECT_EQ(LensModelName(-1), nullptr);
}

TEST(SolverLensModel, RescaleFactor) {
    // The scale is 2, so an expected value shows the power applied: 64 is 2 to the 6th, and 1
    // means the coefficient is left alone. Powers of two are exact in a double, which permits
    // EXPECT_EQ.
    const struct {
        int type, index;
        double expected;
    } kCases[] = {
        {3, 5, 64}, {3, 20, 1}, {4, 1, 8},  {4, 3, 1}, {9, 6, 2},  {9, 0, 1},  {1, 0, 1},  {2, 0, 4},
        {2, 4, 8},  {2, 8, 1},  {7, 19, 2}, {8, 9, 2}, {8, 11, 1}, {5, 14, 1}, {13, 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.type << "," << c.index);
        EXPECT_EQ(AdvLensParmRescaleFactor(c.type, c.index, 2), c.expected);
    }
}

}  // namespace
