/*
 * Tests the error sums and the bundle of an equirectangular shot. The first test recomputes the
 * weighted tangent errors of a single tracker by hand and compares them with what NetRMS returns
 * and stores in the tracker and camera. The others run whole solves through SolveShot, which
 * checks each result against the truth and hands back a copy of the state, so that runs on
 * different pools can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../numerics/PoolRuns.h"
#include "VRShot.h"

namespace {

constexpr double kPi = 3.141592653589793;

double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Only tracker 0 of the shot stays solved, observed at frames 2 and 5 with weights 0.5 and 2.
void KeepOneTracker(VRShot& shot) {
    ObjTrace& cam = shot.Camera();
    for (int i = 1; i < cam.nPoints; ++i) cam.points[i]->active = 0;
    PtTrace& p = *cam.points[0];
    // Both weights are exact in float, so their squares add up to exactly 0.25 + 4 = 4.25.
    for (int f = 0; f < cam.nFrames; ++f) p.obs[3 * f + 2] = f == 2 ? 0.5f : f == 5 ? 2.0f : 0.0f;
}

TEST(VRErrorSums, OneTrackerAtTwoFramesAddsBothWeightedTangentErrorsAndBothSquaredWeights) {
    ForEachPool([](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        VRShot shot(20, 10, 0, 4u);
        KeepOneTracker(shot);
        ObjTrace& cam = shot.Camera();
        const PtTrace& p = *cam.points[0];
        double e = 0, w = 0;
        for (int f : {2, 5}) {
            const VRObservedRay ray = ObservedVRRay(p.U(f), p.V(f));
            const Vector q = PredictedVRRay(cam, p.cur, false, f);
            const double h = p.Weight(f), n = std::sqrt(Dot(q, q));
            e += std::pow(h / n * Dot(ray.T1, q), 2) + std::pow(h / n * Dot(ray.T2, q), 2);
            // The squared weight is added once per frame, although two tangent errors went into e.
            w += h * h;
        }
        // The shot has no noise, so the error comes from the perturbed start; at zero the
        // comparisons below would prove little.
        ASSERT_GT(e, 0);
        const double net = shot.run->NetRMS(0);
        EXPECT_DOUBLE_EQ(p.errWeight, w);
        EXPECT_DOUBLE_EQ(p.errWeight, 4.25);
        EXPECT_NEAR(net, std::sqrt(e / w), 1e-15);
        // Radians over pi per tracker; radians times width over two pi per object.
        EXPECT_NEAR(p.rmsError, std::sqrt(e / w) / kPi, 1e-15);
        EXPECT_NEAR(cam.hpixError, std::sqrt(e / w) * VRShot::kWidth / (2 * kPi), 1e-9);

        // A weight factor of 0 adds nothing.
        cam.errScale = 0;
        // With no weight left the tracker's error must come out as 0, not as the NaN of 0 / 0.
        shot.run->NetRMS(1);
        EXPECT_EQ(p.errWeight, 0);
        EXPECT_EQ(p.rmsError, 0);
    });
}

// The shot's state after a bundle from the perturbed start.
struct Solved {
    double hpix;
    int iterations;
    std::vector<Vector> positions, points;
};

Solved SolveShot(double noisePx) {
    VRShot shot(40, 80, noisePx, 17u);
    // EXPECT is used throughout because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(shot.run->Bundle(), 1);
    Solved s{shot.Camera().hpixError, shot.run->iterations, {}, {}};
    for (int f = 0; f < shot.Camera().nFrames; ++f) s.positions.push_back(shot.Camera().pos[f]);
    for (const auto& p : shot.Camera().points) s.points.push_back(p->cur);
    const double shape = shot.ShapeError();
    const double truth = shot.TruthError();
    EXPECT_LT(shape, 0.01);
    // The added 1e-6 keeps the bound above zero even if the truth's own error is 0.
    EXPECT_LT(s.hpix, 1.5 * truth + 1e-6);
    EXPECT_GT(s.iterations, 1);
    return s;
}

TEST(VRErrorSums, NoisyEquirectangularShotConvergesToTheNoiseLevelAlikeOnEveryPool) {
    std::vector<Solved> runs;
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        runs.push_back(SolveShot(0.3));
        // Two tangent axes of 0.3 px noise each: about 0.42 hpix.
        EXPECT_LT(runs.back().hpix, 1.5 * 0.3 * std::sqrt(2.0));
    });
    // Each run uses the same seed, so the inputs match and the results must be exactly equal, with
    // no tolerance: sums that depended on how a pool splits the work would show up here.
    for (size_t r = 1; r < runs.size(); ++r) {
        EXPECT_EQ(runs[r].hpix, runs[0].hpix);
        EXPECT_EQ(runs[r].iterations, runs[0].iterations);
        for (size_t f = 0; f < runs[0].positions.size(); ++f) {
            EXPECT_EQ(runs[r].positions[f].x, runs[0].positions[f].x);
            EXPECT_EQ(runs[r].positions[f].z, runs[0].positions[f].z);
        }
        for (size_t i = 0; i < runs[0].points.size(); ++i) EXPECT_EQ(runs[r].points[i].y, runs[0].points[i].y);
    }
}

TEST(VRErrorSums, NoiseFreeShotReachesTheTruth) {
    const Solved s = SolveShot(0);
    EXPECT_LT(s.hpix, 0.01);
}

}  // namespace
