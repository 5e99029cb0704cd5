/*
 * Checks the cylinder estimator in two stages: the fixed set of starting guesses, then the best
 * fit chosen from them. Both use CylinderEstData, whose v[0] to v[2] hold a point on the axis and
 * v[6] the radius. The three values between are a direction in a seed but orientation angles in a
 * finished fit, so only the latter go through AdvCnsOrientation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CylinderTesting.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/CylinderEst.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

using vecops::Cross;
using vecops::Dot;
using vecops::Length;

Vector SeedDirection(const CylinderEstData& s) { return {s.v[3], s.v[4], s.v[5]}; }
Vector SeedStart(const CylinderEstData& s) { return {s.v[0], s.v[1], s.v[2]}; }

TEST(CylinderEst, SeedsSpreadOverTheHemisphereAndRoundTheMean) {
    const std::vector<Vector> points = TestCylinder().Points(8);
    Vector mean{0, 0, 0};
    for (const Vector& p : points) mean = mean + p;
    mean = (1.0 / points.size()) * mean;
    const std::vector<CylinderEstData> seeds = MakeCylinderSeeds(points);
    // The thousand seeds are 100 directions of ten. In each ten the first starts at the mean of
    // the points, and the other nine lie 3·r0 away from it, square to the direction.
    ASSERT_EQ(seeds.size(), 1000u);
    const Vector first = SeedDirection(seeds[0]);
    EXPECT_NEAR(first.z, 1, 1e-15);
    // Seed 990 opens the last direction, so z falls from 1 at the pole to 0 at the equator.
    EXPECT_NEAR(SeedDirection(seeds[990]).z, 0, 1e-15);
    for (int i = 0; i < 100; ++i) {
        const CylinderEstData& centre = seeds[10 * i];
        const Vector d = SeedDirection(centre);
        EXPECT_NEAR(Length(d), 1, 1e-12);
        EXPECT_GE(d.z, -1e-15);
        EXPECT_NEAR(Length(SeedStart(centre) - mean), 0, 1e-12);
        const double r0 = centre.v[6];
        for (int k = 1; k < 10; ++k) {
            const Vector off = SeedStart(seeds[10 * i + k]) - mean;
            EXPECT_NEAR(Length(off), 3 * r0, 1e-9) << i << " " << k;
            EXPECT_NEAR(Dot(off, d), 0, 1e-9);
        }
    }
    // Consecutive directions step the azimuth by the golden angle.
    const Vector a = SeedDirection(seeds[500]), b = SeedDirection(seeds[510]);
    // Seeds 500 and 510 open neighbouring directions. The remainder brings their difference into
    // -π to π, and the absolute value allows either sense of turning.
    const double turn = std::remainder(std::atan2(b.y, b.x) - std::atan2(a.y, a.x), 6.283185307179586);
    EXPECT_NEAR(std::fabs(turn), 2.399963229728653, 1e-12);
}

TEST(CylinderEst, PointsOnACylinderGiveItsAxisRadiusAndFootWhateverThePool) {
    const TestCylinder truth;
    const std::vector<Vector> points = truth.Points(8);
    // Kept outside the loop: the run without a pool fills it and the later runs are compared with
    // it, so that kind has to come first.
    CylinderEstData none;
    ForEachPool([&](PoolKind kind) {
        CylinderEstData best;
        ASSERT_TRUE(EstimateCylinder(points, best)) << PoolName(kind);
        double m[9];
        AdvCnsOrientation({best.v[3], best.v[4], best.v[5]}, m);
        const Vector axis{m[6], m[7], m[8]}, x{m[0], m[1], m[2]};
        const Vector C{best.v[0], best.v[1], best.v[2]};
        EXPECT_NEAR(std::fabs(Dot(axis, truth.axis)), 1, 1e-8) << PoolName(kind);
        EXPECT_NEAR(best.v[6], truth.radius, 1e-5) << PoolName(kind);
        // Crossing with a unit axis leaves only the distance from the axis, so C may lie at any
        // height here; the next check fixes the height.
        EXPECT_NEAR(Length(Cross(C - truth.centre, truth.axis)), 0, 1e-5) << "C on the axis";
        EXPECT_NEAR(Dot(points[0] - C, axis), 0, 1e-5) << "C at the reference member's foot";
        EXPECT_NEAR(Dot(points[0] - C, x), -truth.radius, 1e-5) << "reference on the negative local x axis";
        // The same fit, to the bit, for every pool: ties go to the lowest seed, not the first to finish.
        if (kind == PoolKind::kNone) {
            none = best;
            return;
        }
        for (int k = 0; k < 9; ++k) EXPECT_EQ(best.v[k], none.v[k]) << PoolName(kind) << " value " << k;
    });
}

TEST(CylinderEst, NoAcceptedFitLeavesTheZeroCylinder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vector> points = TestCylinder().Points(6);
    // A single NaN coordinate must spoil every fit. The radius is set to 7 beforehand to show that
    // failure overwrites the caller's values with zeros.
    points[2] = {nan, 0, 0};
    CylinderEstData best;
    best.v[6] = 7;
    EXPECT_FALSE(EstimateCylinder(points, best));
    for (double v : best.v) EXPECT_EQ(v, 0);
    EXPECT_FALSE(EstimateCylinder({}, best));
}

}  // namespace
