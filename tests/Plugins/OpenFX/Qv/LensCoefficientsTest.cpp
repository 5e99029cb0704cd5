/*
 * Checks the tables that tie each coefficient set to its parameters. One test fixes the names,
 * order and parameter numbers of the largest set and the size of each set. Another checks which
 * bindings may be animated, and the last maps each lens model to its set. Nothing here needs a
 * host or a loaded bundle.
 */
#include <gtest/gtest.h>

#include "Plugins/OpenFX/Qv/LensCoefficients.h"

namespace {

using QuorvistaLib::LensModel;
using QvOfx::coefficientBindings;
using QvOfx::CoefficientSet;

TEST(LensCoefficients, BindingsFollowThePageOrder) {
    const std::vector<QvOfx::CoefficientBinding>& anamorphic =
        coefficientBindings(CoefficientSet::Anamorphic6);
    ASSERT_EQ(anamorphic.size(), 21u);
    // The first 18 bindings run without a gap: index 0 is parameter 24 and index 17 is parameter
    // 41.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(anamorphic[i].param, 24 + i) << anamorphic[i].name;
    EXPECT_EQ(anamorphic[0].name, "a6CX02");
    EXPECT_EQ(anamorphic[9].name, "a6CY02");
    EXPECT_EQ(anamorphic[17].name, "a6CY66");
    EXPECT_EQ(anamorphic[18].name, "a6HScale");
    EXPECT_EQ(anamorphic[19].param, 43);
    EXPECT_EQ(anamorphic[20].name, "a6Rotation");
    EXPECT_EQ(anamorphic[20].param, 44);

    // Indexed by the numeric value of CoefficientSet, so the order must follow the enum: 5 + 5 + 6
    // + 12 + 21 + 6 = 55.
    const size_t kSizes[] = {5, 5, 6, 12, 21, 6};
    size_t total = 0;
    for (int s = 0; s < QvOfx::kCoefficientSetCount; ++s) {
        EXPECT_EQ(coefficientBindings(CoefficientSet(s)).size(), kSizes[s]) << s;
        total += kSizes[s];
    }
    EXPECT_EQ(total, 55u);
    // Valid sets are 0 to 5, so 6 and -1 lie just outside and must give an empty list.
    EXPECT_TRUE(coefficientBindings(CoefficientSet(6)).empty());
    EXPECT_TRUE(coefficientBindings(CoefficientSet(-1)).empty());
    EXPECT_TRUE(QvOfx::buildCoefficients(CoefficientSet(6)).empty());
}

TEST(LensCoefficients, OnlyRotationsAreNotAnimated) {
    for (int s = 0; s < QvOfx::kCoefficientSetCount; ++s)
        for (const QvOfx::CoefficientBinding& b : coefficientBindings(CoefficientSet(s)))
            EXPECT_EQ(b.animates, b.name != "a6mRotation" && b.name != "a6Rotation") << b.name;
}

TEST(LensCoefficients, SetOfEachModel) {
    const CoefficientSet kSets[] = {
        CoefficientSet::Classic,     CoefficientSet::RadialSquash,      CoefficientSet::Radial4,
        CoefficientSet::Radial4,     CoefficientSet::Anamorphic6Merged, CoefficientSet::Anamorphic6Merged,
        CoefficientSet::Anamorphic6, CoefficientSet::Anamorphic6,       CoefficientSet::Fisheye,
        CoefficientSet::Fisheye,     CoefficientSet::Fisheye,           CoefficientSet::Fisheye};
    for (int m = 0; m < QuorvistaLib::kLensModelCount; ++m)
        EXPECT_EQ(QvOfx::coefficientSetOf(LensModel(m)), kSets[m]) << m;
    // Models run from 0 to 11. Values on either side of that range fall back to Classic.
    EXPECT_EQ(QvOfx::coefficientSetOf(LensModel(12)), CoefficientSet::Classic);
    EXPECT_EQ(QvOfx::coefficientSetOf(LensModel(-3)), CoefficientSet::Classic);
    EXPECT_STREQ(QvOfx::coefficientGroupName(CoefficientSet::Fisheye), "fisheyeCoefficients");
}

}  // namespace
