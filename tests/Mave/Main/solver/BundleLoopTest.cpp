/*
 * Runs the whole bundle loop on generated shots whose true focal length, distortion and camera
 * path are known, and compares the solution with that truth. A shot is made from a frame count, a
 * tracker count, pixel noise and a seed; a test may then change limits or observations before
 * calling Bundle. The outcome is read from three places: the return value, the scene's stop flag
 * and the messages sent to the callback. Repeated calls on one run continue from the state the
 * last one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../numerics/PoolRuns.h"
#include "SyntheticShot.h"

namespace {

// The caller owns the returned vector. The callback keeps a bare pointer to it, so it must stay
// alive for as long as the shot can still send messages.
std::vector<std::string>* Capture(SyntheticShot& shot) {
    auto* seen = new std::vector<std::string>;
    shot.s.app.messageCallback = [seen](const std::string& m) { seen->push_back(m); };
    return seen;
}

// Matches a complete message, not a part of one, so the wording and the numbers in it must agree
// exactly.
bool Has(const std::vector<std::string>& seen, const std::string& text) {
    return std::find(seen.begin(), seen.end(), text) != seen.end();
}

TEST(BundleLoop, NoiseFreeShotConvergesToTheTruthOnAnyPoolWithAndWithoutReduction) {
    ForEachPool([](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        for (bool reduce : {false, true}) {
            SCOPED_TRACE(reduce ? "block reduction" : "no reduction");
            SyntheticShot shot(20, 40, 0, 11u);
            if (reduce) {
                // Without cutset groups no size threshold applies, and a preferred size above zero
                // is enough to turn the reduction on. The solution must be the same either way.
                shot.run->cutsetGroups.clear();
                shot.run->reduceBlockPref = 24;
            }
            ASSERT_EQ(shot.run->Bundle(), 1);
            EXPECT_EQ(shot.s.stop, 0);
            EXPECT_EQ(shot.run->reduceBlockSize, reduce ? 24 : 0);
            // The focal tolerance is relative to the true value; the distortion tolerance below is
            // absolute.
            EXPECT_NEAR(shot.Lens().focalScale, shot.truthFocal, 1e-6 * shot.truthFocal);
            EXPECT_NEAR(shot.Lens().model.k, SyntheticShot::kTruthK, 1e-6);
            EXPECT_LT(shot.PathShapeError(), 1e-5);
            EXPECT_GT(shot.run->iterations, 1);
            // Observations are stored as floats, so even the truth leaves about 2e-5 hpix.
            const double solved = shot.Camera().hpixError;
            EXPECT_LT(solved, shot.TruthError() + 1e-6);
        }
    });
}

// An infinite or NaN weight or position is no observation: it adds nothing to the partials or to the
// net error, and the shot converges as if the frame had none.
TEST(BundleLoop, NonFiniteObservationsCountAsMissing) {
    ForEachPool([](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        SyntheticShot shot(20, 40, 0, 11u);
        const struct {
            int tracker, frame, slot;  // slot 0 u, 1 v, 2 weight
            float value;
        } kPoisoned[] = {{0, 3, 2, INFINITY}, {1, 5, 0, NAN}, {2, 7, 1, -INFINITY}, {3, 9, 2, NAN}};
        // Observations are u, v, weight triples by frame, so tracker 0 at frame 3, slot 2 is
        // element 11.
        for (const auto& p : kPoisoned) shot.Camera().points[p.tracker]->obs[3 * p.frame + p.slot] = p.value;
        ASSERT_EQ(shot.run->Bundle(), 1);
        EXPECT_EQ(shot.s.stop, 0);
        // Each of the four trackers loses exactly one of its 20 unit-weight frames, which leaves
        // 19. A bad u or v must drop the frame just as a bad weight does.
        for (const auto& p : kPoisoned) EXPECT_EQ(shot.Camera().points[p.tracker]->errWeight, 19);
        EXPECT_NEAR(shot.Lens().focalScale, shot.truthFocal, 1e-6 * shot.truthFocal);
        EXPECT_LT(shot.PathShapeError(), 1e-5);
        const double solved = shot.Camera().hpixError;
        EXPECT_TRUE(std::isfinite(solved));
        EXPECT_LT(solved, shot.TruthError() + 1e-6);
    });
}

TEST(BundleLoop, NoisyShotConvergesToTheNoiseLevel) {
    SyntheticShot shot(30, 60, 0.5, 5u);
    ASSERT_EQ(shot.run->Bundle(), 1);
    // 0.5 px on each axis is 0.71 hpix; the fit absorbs the share of its unknowns, so the least-squares
    // error lies a little below the truth's.
    const double solved = shot.Camera().hpixError;
    EXPECT_NEAR(shot.Lens().focalScale, shot.truthFocal, 0.05 * shot.truthFocal);
    EXPECT_NEAR(shot.Lens().model.k, SyntheticShot::kTruthK, 0.005);
    EXPECT_LT(shot.PathShapeError(), 0.05);
    const double truth = shot.TruthError();
    EXPECT_GT(truth, 0.65);
    EXPECT_LT(truth, 0.75);
    EXPECT_LE(solved, truth);
    // 30 frames x 60 trackers x 2 axes give 3600 measurements against about 30 x 6 + 60 x 3 = 360
    // unknowns. The expected error is near sqrt(0.9) = 0.95 of the truth's, so 0.9 leaves a
    // margin.
    EXPECT_GT(solved, 0.9 * truth);
}

TEST(BundleLoop, ExitsAndTheirMessages) {
    {
        SCOPED_TRACE("no iterations allowed, stop on iterations");
        SyntheticShot shot(10, 20, 0, 3u);
        std::unique_ptr<std::vector<std::string>> seen(Capture(shot));
        shot.run->maxIterations = 0;
        shot.run->stopOnIterations = 1;
        // Reaching the iteration limit is a failure only when stopOnIterations is set; the next
        // case has the same limit without it and returns 1 with the stop flag still 0.
        EXPECT_EQ(shot.run->Bundle(), 0);
        EXPECT_EQ(shot.s.stop, 1);
        EXPECT_EQ(shot.run->iterations, 0);
        EXPECT_TRUE(Has(*seen, "Beginning optimization: 1/0 objs, 10/0 frms, 20/0 pts active/remaining."));
        EXPECT_TRUE(Has(*seen, "Reached the maximum iteration count, stopping for artist intervention."));
    }
    {
        SCOPED_TRACE("no iterations allowed");
        SyntheticShot shot(10, 20, 0, 3u);
        shot.run->maxIterations = 0;
        EXPECT_EQ(shot.run->Bundle(), 1);
        EXPECT_EQ(shot.s.stop, 0);
        EXPECT_FLOAT_EQ(shot.s.app.solveProgress, 1.0f);  // every frame and tracker active
    }
    {
        SCOPED_TRACE("error above the limit");
        SyntheticShot shot(10, 20, 0.5, 3u);
        std::unique_ptr<std::vector<std::string>> seen(Capture(shot));
        // Noise of 0.5 px leaves about 0.7 hpix, well over this limit, so a converged solve is
        // still turned into a stop.
        shot.run->hpixLimit = 0.2;
        EXPECT_EQ(shot.run->Bundle(), 0);
        EXPECT_EQ(shot.s.stop, 1);
        char text[200];
        // Built after the solve because the message contains the error that the solve arrived at.
        snprintf(text, sizeof text,
                 "%s: Error of %.1lf exceeds 0.2 hpix error limit, stopping solve for artist intervention.",
                 shot.Camera().name.Text(), shot.Camera().hpixError);
        EXPECT_TRUE(Has(*seen, text));
    }
    {
        SCOPED_TRACE("cancelled from outside during the loop");
        SyntheticShot shot(10, 20, 0, 3u);
        std::vector<std::string> seen;
        int volatile* stop = &shot.s.stop;
        int stoppedAfter = 0;
        shot.s.app.messageCallback = [&seen, &stoppedAfter, stop](const std::string& m) {
            seen.push_back(m);
            int k = 0;
            // The opening message has no leading carriage return and the closing one has no number
            // after it, so only a progress message matches. The first match sets stoppedAfter,
            // which keeps later ones from changing it.
            if (stoppedAfter == 0 && m[0] == '\r' && sscanf(m.c_str() + 1, "%d Iterations", &k) == 1) {
                stoppedAfter = k;
                *stop = 2;
            }
        };
        EXPECT_EQ(shot.run->Bundle(), 0);
        // The value 2 set from outside must survive; the loop's own exits above store 1.
        EXPECT_EQ(shot.s.stop, 2);
        ASSERT_GT(stoppedAfter, 0);
        // No further iteration may be counted once the flag is seen, though the closing message is
        // still sent.
        EXPECT_EQ(shot.run->iterations, stoppedAfter);
        ASSERT_FALSE(seen.empty());
        // Searching backwards from position 0 can only match at the start, so this compares the
        // prefix and ignores the error figures after it.
        EXPECT_EQ(
            seen.back().rfind("\rOptimization complete, " + std::to_string(stoppedAfter) + " iterations", 0),
            0u);
    }
    {
        SCOPED_TRACE("stopped before it starts");
        SyntheticShot shot(10, 20, 0, 3u);
        shot.s.stop = 2;
        // A flag that is already set ends the call before the first iteration and keeps its value.
        EXPECT_EQ(shot.run->Bundle(), 0);
        EXPECT_EQ(shot.s.stop, 2);
        EXPECT_EQ(shot.run->iterations, 0);
    }
}

TEST(BundleLoop, MaxIterationsEndTheCall) {
    SyntheticShot shot(10, 20, 0, 3u);
    shot.run->maxIterations = 2;
    EXPECT_EQ(shot.run->Bundle(), 1);
    EXPECT_EQ(shot.run->iterations, 2);
    // The total runs on across calls: 2 after the first and 2 + 2 = 4 after the second, even
    // though the second returns 0.
    EXPECT_EQ(shot.run->totalIterations, 2);
    shot.run->stopOnIterations = 1;
    EXPECT_EQ(shot.run->Bundle(), 0);
    EXPECT_EQ(shot.run->totalIterations, 4);
}

}  // namespace
