#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/lens/Quinvert.h"

namespace {

Quinvert Built(double k2, double k3, double k4, double x) {
    Quinvert q;
    q.k2 = k2;
    q.k3 = k3;
    q.k4 = k4;
    q.FindMaxes(x);
    q.polish = 1;
    q.BuildRemove(0);
    return q;
}

// Removing the distortion of r gives back r, for radii up to the table's end.
void ExpectInverts(const Quinvert& q, double upTo) {
    for (int i = 1; i <= 40; ++i) {
        const double r = upTo * i / 40, rd = q.Rd(r);
        double factor = 0;
        EXPECT_EQ(q.RadialRemove(rd, &factor), 1) << r;
        EXPECT_NEAR(factor * rd, r, 1e-9) << r;
    }
}

TEST(Quinvert, NoFoldForNonNegativeCoefficients) {
    const Quinvert q = Built(0.1, 0, 0, 2);
    EXPECT_EQ(q.hasFold, 0);
    EXPECT_EQ(q.rFold2, 1e10);
    EXPECT_EQ(q.rMax, 1.05 * 2);
    EXPECT_EQ(q.rdMax, q.Rd(2.1));
    EXPECT_EQ(q.tableCount, 50);
    ExpectInverts(q, 2.1);
    EXPECT_EQ(Built(0, 0, 0, 0).rMax, 10);
}

TEST(Quinvert, QuadraticFoldWhateverTheRadius) {
    for (double x : {0.5, 3.0}) {
        const Quinvert q = Built(-0.3, 0, 0, x);
        EXPECT_EQ(q.hasFold, 1);
        EXPECT_DOUBLE_EQ(q.rFold, 1 / std::sqrt(0.9));
        EXPECT_EQ(q.rMax, q.rFold);
        EXPECT_EQ(q.rFold2, q.rFold * q.rFold);
        ExpectInverts(q, 0.95 * q.rFold);
        double factor = 0;
        EXPECT_EQ(q.RadialRemove(q.rdMax * 1.01, &factor), 0);
        EXPECT_EQ(factor, q.endRatio);
    }
}

TEST(Quinvert, QuarticFoldFoundByMarching) {
    // drd/dr = 1 − 0.25·r⁴ vanishes at √2; the march stops on the last radius before it.
    const Quinvert q = Built(0, 0, -0.05, 3);
    EXPECT_EQ(q.hasFold, 1);
    EXPECT_LE(q.rFold, std::sqrt(2.0));
    EXPECT_GT(q.rFold, std::sqrt(2.0) - 1e-4);
    ExpectInverts(q, 0.95 * q.rFold);
    // With a cubic term as well: drd/dr = 1 − 0.3·r² + 0.4·r³ − 0.5·r⁴ just before its first root.
    const Quinvert mixed = Built(-0.1, 0.1, -0.1, 3);
    const double r = mixed.rFold;
    const double slope = 1 - 0.3 * r * r + 0.4 * r * r * r - 0.5 * r * r * r * r;
    EXPECT_GE(slope, 0);
    EXPECT_LT(slope, 1e-3);
    ExpectInverts(mixed, 0.95 * r);
}

TEST(Quinvert, NarrowFoldBetweenMarchStepsIsBracketedAndPolished) {
    // drd/dr = (r − 1.03)(r − 1.07)(r² + B·r + C): negative only between two march samples (1.0 and 1.1).
    const double r1 = 1.03, r2 = 1.07, s = r1 + r2, prod = r1 * r2;
    const double C = 1 / prod, B = s * C / prod, A = 1;
    const double c2 = C - s * B + prod * A, c3 = B - s * A, c4 = A;
    const Quinvert q = Built(c2 / 3, c3 / 4, c4 / 5, 2);
    EXPECT_EQ(q.hasFold, 1);
    EXPECT_NEAR(q.rFold, r1, 1e-6);
    ExpectInverts(q, 0.98 * q.rFold);
}

TEST(Quinvert, SmallestOfSeveralRootsIsBracketed) {
    // (x − 1)(x − 2)(x − 3)(x − 4) = x⁴ − 10x³ + 35x² − 50x + 24 on (0, 5).
    QuinticPoly p{{24, -50, 35, -10, 1, 0}};
    EXPECT_EQ(Quinvert::RootsInInterval(0, 5, p), 4);
    EXPECT_EQ(Quinvert::RootsInInterval(0, 1.5, p), 1);
    double bracket[2];
    ASSERT_EQ(Quinvert::BracketSmallestRoot(0, 5, p, bracket), 1);
    EXPECT_LE(bracket[0], 1);
    EXPECT_GE(bracket[1], 1);
    EXPECT_LT(bracket[1], 2);
    // No root: x⁴ + 1.
    QuinticPoly none{{1, 0, 0, 0, 1, 0}};
    EXPECT_EQ(Quinvert::BracketSmallestRoot(0, 5, none, bracket), 0);
    QuinticPoly quadratic{{1, 0, -3, 0, 0, 0}};
    EXPECT_EQ(Quinvert::RootsInInterval(0, 5, quadratic), 0);
}

TEST(Quinvert, TableStopsWhereRdStopsIncreasing) {
    Quinvert q;
    q.k2 = -0.3;
    q.rMax = 2;  // past the fold at 1.054
    q.polish = 1;
    q.BuildRemove(0);
    EXPECT_GT(q.tableCount, 20);
    EXPECT_LT(q.tableCount, 50);
    for (int j = 1; j < q.tableCount; ++j) EXPECT_GT(q.rdTable[j], q.rdTable[j - 1]);
    EXPECT_EQ(q.endRatio, q.rTable[q.tableCount - 1] / q.rdTable[q.tableCount - 1]);
    ExpectInverts(q, 0.9 * q.rTable[q.tableCount - 1]);
}

TEST(Quinvert, ZeroRadiusAndBadInputEnd) {
    const Quinvert q = Built(0.2, 0, 0, 1);
    double factor = 0;
    EXPECT_EQ(q.RadialRemove(0, &factor), 1);
    EXPECT_EQ(factor, 1);
    // A NaN coefficient or radius must not keep the fold search marching for ever.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Quinvert bad = Built(-0.1, nan, 0.01, 1);
    EXPECT_EQ(bad.hasFold, 1);
    const Quinvert noRadius = Built(-0.1, 0, 1, nan);
    EXPECT_GE(noRadius.rMax, 10);
    const Quinvert infinite = Built(-0.1, 0, 1, std::numeric_limits<double>::infinity());
    EXPECT_GE(infinite.rMax, 10);
    // Without tables the polish has no table end to compare with; nothing is read.
    Quinvert unbuilt;
    unbuilt.polish = 1;
    EXPECT_EQ(unbuilt.RadialRemove(0.5, &factor), 1);
    EXPECT_EQ(factor, 0);
    // A table of the origin alone returns a unit ratio instead of 0/0.
    Quinvert empty;
    empty.BuildRemove(0);
    EXPECT_EQ(empty.tableCount, 1);
    EXPECT_EQ(empty.endRatio, 1);
}

}  // namespace
