/*
 * Checks how LensDistortion stores its coefficients per model and how they travel to and from the
 * flat SolverLensModel record. The tests rely on Numbered, which gives each parameter its own
 * value, so that a coefficient in the wrong slot is noticed. Further tests cover default values,
 * refused parameters, rescaling, equality and the question of whether a lens distorts at all.
 * Comparisons are exact throughout, without tolerances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "libquorvista/LensDistortion.h"

namespace {

using QuorvistaLib::fromSolverLensModel;
using QuorvistaLib::LensDistortion;
using QuorvistaLib::LensModel;
using QuorvistaLib::LensParam;
using QuorvistaLib::rescaleLens;
using QuorvistaLib::toSolverLensModel;

// Lets loops and tests name models by number, including numbers such as 12 and -1 that belong to
// no model.
LensModel Model(int m) { return static_cast<LensModel>(m); }

// A lens whose every layout coefficient holds a distinct value, so misplaced slots show.
LensDistortion Numbered(LensModel model) {
    LensDistortion lens(model);
    for (auto& entry : lens.coefficients) entry.second = 0.5 + entry.first;
    lens.squeeze = 1.75;
    return lens;
}

TEST(LensDistortion, DefaultsFollowTheLayout) {
    // Indexed by model number, as is kTypes further down. The loops run to kLensModelCount, so a
    // new model needs an entry in both, or they read past the end.
    const int kCounts[] = {7, 7, 8, 8, 14, 14, 23, 23, 8, 8, 8, 8};
    for (int m = 0; m < QuorvistaLib::kLensModelCount; ++m) {
        LensDistortion lens(Model(m));
        EXPECT_EQ(lens.coefficients.size(), size_t(kCounts[m])) << "model " << m;
        EXPECT_EQ(lens.squeeze, 1.0);
    }
    const struct {
        LensModel model;
        LensParam param;
        double value;
    } kDefaults[] = {
        {LensModel::Classic, 0, 0},
        {LensModel::Classic, 3, 1},
        {LensModel::Classic, 4, 1},
        {LensModel::Classic, 46, 0},
        {LensModel::RadialSquash, 3, 1},
        {LensModel::RadialSquash, 4, 1},
        {LensModel::RadialSquash, 0, 0},
        {LensModel::Anamorphic6, 42, 1},
        {LensModel::Anamorphic6, 43, 1},
        {LensModel::Anamorphic6, 44, 0},
        {LensModel::Anamorphic6, 45, 0},
        {LensModel::Anamorphic6, 46, 0},
        {LensModel::Anamorphic6MergedStd, 42, 1},
        {LensModel::Anamorphic6MergedStd, 44, 0},
        {LensModel::FisheyeEquisolid, 13, 1},
        {LensModel::FisheyeEquisolid, 14, 1},
        {LensModel::FisheyeEquisolid, 5, 0},
        {LensModel::Radial4Std, 10, 0},
    };
    for (const auto& c : kDefaults) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " param " << c.param);
        LensDistortion lens(c.model);
        EXPECT_EQ(lens.coefficients.at(c.param), c.value);
        lens.coefficients.erase(c.param);
        EXPECT_EQ(lens.coefficient(c.param), c.value);  // a missing entry reads as its default
    }
}

TEST(LensDistortion, ParametersOutsideTheLayoutAreRefused) {
    LensDistortion lens(LensModel::Radial4);
    const auto before = lens.coefficients;
    // Parameter 13 belongs to the fisheye layouts. Setting it here must return false without
    // adding an entry, which the comparison with the earlier copy confirms.
    EXPECT_FALSE(lens.setCoefficient(13, 2.0));
    EXPECT_FALSE(lens.coefficient(13).has_value());
    EXPECT_FALSE(lens.setCoefficient(0, 2.0));  // classic quadratic is not a radial 4th-order term
    EXPECT_EQ(lens.coefficients, before);
    EXPECT_TRUE(lens.setCoefficient(9, -0.25));
    EXPECT_EQ(lens.coefficient(9), -0.25);

    LensDistortion outside(Model(12));  // an unknown model uses the classic layout
    EXPECT_EQ(outside.coefficients.size(), 7u);
    EXPECT_EQ(outside.coefficient(3), 1.0);
    EXPECT_EQ(QuorvistaLib::coreLensType(Model(12)), 1);
    EXPECT_EQ(QuorvistaLib::coreLensType(Model(-1)), 1);
}

TEST(LensDistortion, ClassicRecordFields) {
    LensDistortion lens(LensModel::Classic);
    lens.squeeze = 1.3;
    SolverLensModel record = toSolverLensModel(lens);
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.eccentricity, 1.0);
    EXPECT_EQ(record.squeeze, 1.0);
    // The cotangent of 30 degrees, about 1.732, written as the same expression so that the exact
    // comparison holds.
    EXPECT_EQ(record.anamorphicDistance, 1 / std::tan(M_PI / 6));
    EXPECT_EQ(record.focalRelative, 0);
    // The lens's own squeeze travels in this slot. The record's squeeze field is fed by parameter
    // 4 instead, which is why it is still 1 above although the lens was set to 1.3.
    EXPECT_EQ(record.adv[kAdvTakingSqueeze], 1.3);
    for (int i = 0; i < kAdvTakingSqueeze; ++i) EXPECT_EQ(record.adv[i], 0.0);

    record = toSolverLensModel(Numbered(LensModel::Classic));
    EXPECT_EQ(record.k, 0.5);
    EXPECT_EQ(record.cubic, 1.5);
    EXPECT_EQ(record.quartic, 2.5);
    EXPECT_EQ(record.eccentricity, 3.5);
    EXPECT_EQ(record.squeeze, 4.5);  // "Vertical Scale" is the record's squeeze field
    EXPECT_EQ(record.centerX, 45.5);
    EXPECT_EQ(record.centerY, 46.5);
    EXPECT_EQ(record.adv[kAdvTakingSqueeze], 1.75);
}

TEST(LensDistortion, AdvancedSlotsAndCoreTypes) {
    const int kTypes[] = {1, 4, 2, 6, 5, 8, 3, 7, 9, 10, 11, 12};
    for (int m = 0; m < QuorvistaLib::kLensModelCount; ++m)
        EXPECT_EQ(toSolverLensModel(LensDistortion(Model(m))).type, kTypes[m]) << "model " << m;

    // Slots follow the order within a layout, not the parameter number. Radial4Std packs
    // parameters 5 to 10 into slots 0 to 5 with the centre behind them, while the fisheye layouts
    // skip numbers: 5 goes to slot 0, 8 to slot 1 and 12 to slot 3.
    const struct {
        LensModel model;
        LensParam param;
        int advIndex;
    } kSlots[] = {
        {LensModel::RadialSquash, 0, 0},
        {LensModel::RadialSquash, 4, 4},
        {LensModel::RadialSquash, 45, 5},
        {LensModel::RadialSquash, 46, 6},
        {LensModel::Radial4, 5, 0},
        {LensModel::Radial4Std, 10, 5},
        {LensModel::Radial4Std, 46, 7},
        {LensModel::Anamorphic6Merged, 15, 0},
        {LensModel::Anamorphic6Merged, 23, 8},
        {LensModel::Anamorphic6Merged, 45, 9},
        {LensModel::Anamorphic6Merged, 42, 11},
        {LensModel::Anamorphic6MergedStd, 44, 13},
        {LensModel::Anamorphic6, 24, 0},
        {LensModel::Anamorphic6, 33, 9},
        {LensModel::Anamorphic6Std, 41, 17},
        {LensModel::Anamorphic6Std, 46, 19},
        {LensModel::Anamorphic6, 42, 20},
        {LensModel::Anamorphic6, 44, 22},
        {LensModel::FisheyeStereographic, 5, 0},
        {LensModel::FisheyeEquidistant, 8, 1},
        {LensModel::FisheyeEquisolid, 12, 3},
        {LensModel::FisheyeOrthographic, 14, 5},
        {LensModel::FisheyeOrthographic, 45, 6},
    };
    for (const auto& c : kSlots) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " param " << c.param);
        const SolverLensModel record = toSolverLensModel(Numbered(c.model));
        EXPECT_EQ(record.adv[c.advIndex], 0.5 + c.param);
        EXPECT_EQ(record.adv[kAdvTakingSqueeze], 1.75);
        EXPECT_EQ(record.k, 0.0);  // classic fields stay initial for advanced models
        EXPECT_EQ(record.squeeze, 1.0);
    }
}

TEST(LensDistortion, RoundTripThroughTheCoreRecord) {
    for (int m = 0; m < QuorvistaLib::kLensModelCount; ++m) {
        SCOPED_TRACE(m);
        const LensDistortion lens = Numbered(Model(m));
        // Equality covers the model, each coefficient and the squeeze, so anything lost or swapped
        // in either direction fails, unless both directions make the same swap; the slot table
        // above guards against that.
        EXPECT_EQ(fromSolverLensModel(toSolverLensModel(lens)), lens);
    }
    // Record types run from 1 to 12. Values on either side are read as a classic lens, and the
    // fields are still taken over.
    for (int type : {0, 13, -4}) {
        SolverLensModel record = SolverLensModelInitial();
        record.type = type;
        record.k = 0.125;
        record.adv[kAdvTakingSqueeze] = 2;
        const LensDistortion lens = fromSolverLensModel(record);
        EXPECT_EQ(lens.model, LensModel::Classic);
        EXPECT_EQ(lens.coefficient(0), 0.125);
        EXPECT_EQ(lens.squeeze, 2.0);
    }
}

TEST(LensDistortion, RescaleMultipliesAdvancedCoefficientsOnly) {
    const LensDistortion classic = Numbered(LensModel::Classic);
    // A classic lens comes back unchanged even at a scale of 0.5.
    EXPECT_EQ(rescaleLens(classic, 0.5), classic);
    const LensDistortion radial = Numbered(LensModel::Radial4Std);
    EXPECT_EQ(rescaleLens(radial, 1.0), radial);

    const LensDistortion half = rescaleLens(radial, 0.5);
    // Each factor is the scale raised to the power of that term: 0.5 squared for parameter 5, to
    // the fourth for 8, cubed for 9 and 10. Parameter 8 goes from 8.5 to 8.5 * 0.0625 = 0.53125.
    // The centre scales once.
    const struct {
        LensParam param;
        double factor;
    } kRadial[] = {{5, 0.25}, {6, 0.5}, {7, 0.5}, {8, 0.0625}, {9, 0.125}, {10, 0.125}, {45, 0.5}, {46, 0.5}};
    for (const auto& c : kRadial) EXPECT_EQ(half.coefficient(c.param), (0.5 + c.param) * c.factor) << c.param;
    EXPECT_EQ(half.squeeze, radial.squeeze);

    const LensDistortion ana = Numbered(LensModel::Anamorphic6);
    const LensDistortion anaHalf = rescaleLens(ana, 0.5);
    EXPECT_EQ(anaHalf.coefficient(29), ana.coefficient(29).value() / 64);  // r^6 term
    // These three stay as they are at any scale, unlike the polynomial terms.
    for (LensParam p : {42, 43, 44}) EXPECT_EQ(anaHalf.coefficient(p), ana.coefficient(p)) << p;

    const LensDistortion fish = Numbered(LensModel::FisheyeEquidistant);
    const LensDistortion fishHalf = rescaleLens(fish, 0.5);
    // In the fisheye models the listed coefficients are independent of the scale; the centre still
    // moves with it.
    for (LensParam p : {5, 8, 11, 12, 13, 14}) EXPECT_EQ(fishHalf.coefficient(p), fish.coefficient(p)) << p;
    EXPECT_EQ(fishHalf.coefficient(45), 45.5 / 2);
}

TEST(LensDistortion, DistortionAndEquality) {
    // A fisheye lens counts as distorted even with default coefficients. The comparison depends on
    // the fisheye models coming last in the enum.
    for (int m = 0; m < QuorvistaLib::kLensModelCount; ++m)
        EXPECT_EQ(isDistorted(LensDistortion(Model(m))), m >= int(LensModel::FisheyeStereographic)) << m;
    LensDistortion lens(LensModel::Classic);
    lens.squeeze = 2;  // the taking squeeze alone does not distort a classic lens
    EXPECT_FALSE(isDistorted(lens));
    lens.setCoefficient(45, 0.01);
    EXPECT_TRUE(isDistorted(lens));
    LensDistortion squash(LensModel::RadialSquash);
    // The default here is 1, not 0, so the test for distortion has to compare with each
    // parameter's default.
    squash.setCoefficient(4, 1.01);
    EXPECT_TRUE(isDistorted(squash));

    const LensDistortion base(LensModel::Radial4);
    LensDistortion shorter = base;
    shorter.coefficients.erase(5);  // reads the same value, but the entry counts differ
    EXPECT_NE(shorter, base);
    LensDistortion squeezed = base;
    squeezed.squeeze = 1.5;
    EXPECT_NE(squeezed, base);
    // Both models have eight coefficients with the same defaults, so the model itself must take
    // part in the comparison.
    LensDistortion other(LensModel::Radial4Std);
    EXPECT_NE(other, base);
    LensDistortion withNan = base;
    withNan.setCoefficient(6, std::numeric_limits<double>::quiet_NaN());
    // NaN differs from itself, so a lens holding one is unequal even to the same object; a
    // shortcut comparing addresses would break this.
    EXPECT_NE(withNan, withNan);
    EXPECT_EQ(LensDistortion(LensModel::Radial4), base);
}

}  // namespace
