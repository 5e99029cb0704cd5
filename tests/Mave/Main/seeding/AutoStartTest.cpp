/*
 * Tests how a solve is started from two frames, first through Crank::AutoStart on synthetic shots
 * with known truth, then through AutoCranker's error measure on hand-made point pairs. A
 * successful start is checked for its log line, its single active frame and its rough shape, then
 * grown over the shot and bundle-adjusted until it matches the truth. Other tests demand identical
 * seeds on each thread pool and untouched state after a failure. The last two cover geometry that
 * can mislead a two-view fit: points behind a camera and points on one plane.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../numerics/PoolRuns.h"
#include "Mave/Main/seeding/AutoCranker.h"
#include "Mave/Main/seeding/PlaneReading.h"
#include "Mave/Main/seeding/SeedGeometry.h"
#include "SeedShot.h"
#include "tests/Mave/Main/solver/TestBundleSettings.h"

namespace {

std::string Named(SeedShot& shot, const std::string& text) { return shot.cam().name.Text() + text; }

// Gives -1 if no frame is active. GrowAndBundle uses the result as a frame index, so it has to run
// after a successful seed.
int FirstActiveFrame(const ObjTrace& o) {
    for (int f = 0; f < o.nFrames; ++f)
        if (o.frameActive[f]) return f;
    return -1;
}

// Grows a seed over the whole shot as the solver's growth does (each new frame from its solved
// neighbour, each tracker once two solved frames see it), then bundle-adjusts it.
void GrowAndBundle(SeedShot& shot) {
    Crank& run = *shot.run;
    ObjTrace& o = shot.cam();
    // Tries the trackers that have no position yet. It runs again after each solved frame, since a
    // new view can make more of them solvable and they in turn support the next frame.
    auto triangulate = [&] {
        for (int i = 0; i < static_cast<int>(o.points.size()); ++i)
            if (!shot.tracker(i).active) run.EstimPnt(0, i, nullptr);
    };
    const int first = FirstActiveFrame(o);
    triangulate();
    // Walks forward to the end, then backward to frame 0, both times starting from the seeded
    // frame.
    for (int step : {1, -1}) {
        int source = first;
        for (int f = first + step; f >= 0 && f < o.nFrames; f += step) {
            // A frame that fails leaves source where it was, so the next one is estimated from the
            // last solved frame: if 11 fails after 10, frame 12 starts from 10. Frames already
            // active are not estimated again.
            if (!o.frameActive[f] && !run.EstimObj(0, f, source, 1)) continue;
            source = f;
            triangulate();
        }
    }
    ReadyForTestBundle(run);
    // A failed ASSERT leaves only this function; SeedAndBundle still goes on to its own checks.
    ASSERT_EQ(run.Bundle(), 1);
}

// Seeds the shot, checks the seed, grows and bundle-adjusts it and checks the solve against the truth.
void SeedAndBundle(SeedShot& shot) {
    // Expects a shot of 100 frames and 40 trackers, because the loops below use those counts
    // directly, and tracker 0 must have unusable weights.
    ASSERT_TRUE(shot.run->AutoStart(0));
    const int first = shot.writer.GetSolverStartFrame(0), second = shot.writer.GetSolverEndFrame(0);
    EXPECT_TRUE(shot.Said(Named(shot, ": Using frames " + std::to_string(first) + " and " +
                                          std::to_string(second) + " for starters")));
    // The span is signed and counts both ends: frames 10 and 30 give 21, frames 30 and 10 give
    // -21. It cannot be 0 here, which is the value the failure test expects.
    EXPECT_EQ(shot.cam().seedSpan, second - first + (second > first ? 1 : -1));
    EXPECT_EQ(shot.cam().nActiveFrames, 1);
    EXPECT_EQ(shot.cam().frameActive[first], 1);
    // Full fields of view in degrees, despite the name. M_PI / 360 halves the angle and converts
    // it to radians, so 60 gives 1 / tan(30°), about 1.732.
    const double focals[] = {10, 15, 20, 30, 40, 50, 60, 80};
    EXPECT_TRUE(std::any_of(std::begin(focals), std::end(focals), [&](double fov) {
        return std::fabs(shot.lens().focalScale - 1 / std::tan(fov * M_PI / 360)) < 1e-12;
    })) << "a field of view of the search list";
    EXPECT_EQ(shot.tracker(0).active, 0) << "observations without a usable weight";

    std::vector<Vector> seeded, truth;
    // Seeded and true points are appended together, so equal indexes stay the same tracker when
    // some are skipped.
    for (int i = 0; i < 40; ++i)
        if (shot.tracker(i).active) {
            seeded.push_back(shot.tracker(i).cur);
            truth.push_back(shot.points[i]);
        }
    ASSERT_GE(seeded.size(), 12u);
    // Two views fix the focal factor only loosely: the seed is a rough similarity image of the scene.
    EXPECT_LT(SimilarityResidual(seeded, truth), 0.5);

    GrowAndBundle(shot);
    std::vector<Vector> path, truePath;
    for (int f = 0; f < 100; ++f)
        if (shot.cam().frameActive[f]) {
            path.push_back(shot.cam().pos[f]);
            truePath.push_back(shot.centre[f]);
        }
    EXPECT_EQ(path.size(), 100u);
    // Compared up to a similarity, because images alone fix neither the origin, the orientation
    // nor the size of the scene.
    EXPECT_LT(SimilarityResidual(path, truePath), 1e-4);
    // Observations are floats: even the truth leaves about 2e-5 hpix.
    EXPECT_LT(shot.cam().hpixError, 1e-4);
    // Only the product of the two factors is compared; the seed's scale came from a coarse list,
    // and the bundle makes up the rest.
    EXPECT_NEAR(shot.lens().focalScale * shot.lens().focal[first], shot.focal, 1e-6 * shot.focal);
}

TEST(AutoStart, MovingCameraSeedsAndTheBundleReachesTheTruth) {
    for (bool gaps : {false, true}) {
        SCOPED_TRACE(gaps ? "a third of the trackers lost over frames 30 to 60"
                          : "every tracker while in view");
        SeedShot shot(100, 40, kSolveAuto, 0.08);
        MovingPath(shot, 40);
        shot.Observe();
        // Each observation takes three floats, the third being its weight. This must follow
        // Observe, which fills them in.
        for (int f = 0; f < 100; ++f)
            shot.tracker(0).obs[3 * f + 2] = std::numeric_limits<float>::quiet_NaN();
        // Trackers 3, 6, ... 39, that is 13 of 40, get weight 0 on 31 frames. Starting at 3 leaves
        // tracker 0 with its NaN weights.
        if (gaps)
            for (int i = 3; i < 40; i += 3)
                for (int f = 30; f <= 60; ++f) shot.tracker(i).obs[3 * f + 2] = 0;
        SeedAndBundle(shot);
    }
}

TEST(AutoStart, SameSeedOnAnyPool) {
    std::vector<Vector> reference;
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        SeedShot shot(30, 20, kSolveAuto, 0.02);
        MovingPath(shot, 20);
        shot.Observe();
        ASSERT_TRUE(shot.run->AutoStart(0));
        std::vector<Vector> points;
        for (auto& t : shot.cam().points) points.push_back(t->cur);
        // The focal scale travels as one more vector, so the same loop compares it and the list is
        // never empty when it becomes the reference.
        points.push_back({shot.lens().focalScale, 0, 0});
        if (reference.empty()) reference = points;
        ASSERT_EQ(points.size(), reference.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // Exact equality on purpose: a sum taken in a different order on another pool may
            // differ in the last bits and would fail here. A NaN fails even on the first pool,
            // which is compared with itself.
            EXPECT_EQ(points[i].x, reference[i].x) << i;
            EXPECT_EQ(points[i].y, reference[i].y) << i;
            EXPECT_EQ(points[i].z, reference[i].z) << i;
        }
    });
}

// Start frames 0 and 20 given by the user.
void GivenFrames(SolverScene& s) {
    s.SetI(3, 0, 20, 0);
    s.SetI(3, 0, 21, 0);
    s.SetI(3, 0, 22, 0);
    s.SetI(3, 0, 23, 20);
}

TEST(AutoStart, FailuresSeedNothing) {
    const struct {
        const char* name;
        int trackers;
        bool cancelled, disjoint;
        const char* message;
    } kCases[] = {
        {"no trackers", 0, false, false, ": No trackers, please fix or set its solving mode to Disabled"},
        {"cancelled search", 20, true, false, ": Aborted estimation"},
        {"given frames share no tracker", 20, false, true, ": Can't locate satisfactory initial frames"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SeedShot shot(30, c.trackers, kSolveAuto, 0.02, GivenFrames);
        MovingPath(shot, c.trackers);
        shot.Observe();
        // Odd trackers lose frame 0 and even ones frame 20, the two given frames, so each frame
        // keeps ten trackers but none is seen in both.
        if (c.disjoint)
            for (int i = 0; i < c.trackers; ++i) shot.tracker(i).obs[3 * (i % 2 ? 0 : 20) + 2] = 0;
        if (c.cancelled) shot.s.stop = 1;
        // Kept to show that a failed search puts back or never touches the lens scale, whatever
        // its initial value.
        const double focalScale = shot.lens().focalScale;
        EXPECT_FALSE(shot.run->AutoStart(0));
        EXPECT_TRUE(shot.Said(Named(shot, c.message)));
        EXPECT_EQ(shot.ActivePoints(), 0);
        EXPECT_EQ(shot.cam().nActiveFrames, 0);
        EXPECT_EQ(shot.lens().nFocalActive, 0);
        EXPECT_EQ(shot.lens().focalScale, focalScale);
        EXPECT_EQ(shot.cam().seedSpan, 0);
    }
}

// Rays that meet behind the second camera would reproject perfectly as their mirror images.
TEST(AutoCranker, PointsBehindTheSecondCameraDoNotFit) {
    AutoCranker c;
    c.aspect = SeedShot::kAspect;
    c.inverseAspect = 1 / c.aspect;
    const double f = 1.5;
    for (int k = 0; k < 6; ++k) {
        const Vector X{0.1 * k - 0.25, 0.04 * k - 0.1, -0.5};  // behind a camera at (0, 0, -1)
        // The depth is 0.5 from the first camera and -0.5 from the second. For k = 0, x projects
        // to -0.75 and then to 0.75: dividing by a negative depth mirrors the point, yet the
        // algebra still fits.
        c.pairs.first.push_back({f * X.x / 0.5, c.aspect * -f * X.y / 0.5});
        c.pairs.second.push_back({f * X.x / -0.5, c.aspect * -f * X.y / -0.5});
        c.pairs.isFar.push_back(0);
        c.pairs.tracker.push_back(k);
    }
    const AutoConfig pushIn{0, -M_PI / 2, 0, 0, 0, 0, f, 1};
    EXPECT_NEAR(SeedBaseline(pushIn, true).z, -1, 1e-12);
    // The configuration is the one that generated the pairs, so a large error can come only from
    // counting points behind a camera as misfits.
    EXPECT_GT(c.Eval(pushIn, 0), 0.01);
}

// Two views of a floor: the flipped reading moves the second camera elsewhere and still reprojects every
// point onto both views; points off one plane have no such reading.
TEST(AutoCranker, PlaneHasAFlippedReadingThatFitsBothViews) {
    const AutoConfig truth{0, 260 * M_PI / 180, 5 * M_PI / 180, 0.05, -0.1, 0.02, 2.1445, 1};  // pushing in
    const auto [M, Mt, T] = SecondViewOf(truth, true);
    for (const bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "floor" : "box");
        AutoCranker c;
        for (int k = 0; k < 20; ++k) {
            // Multiples of fixed fractions, taken modulo 1, spread the points without a random
            // generator. For k = 1 the floor point is about {0.708, -2, -6.154}.
            const Vector X{-3 + 6 * std::fmod(0.618 * k, 1.0), flat ? -2 : -2 + std::fmod(0.377 * k, 1.0),
                           -4 - 6 * std::fmod(0.259 * k + 0.1, 1.0)};
            const Vector Y = M * (X - T);
            c.pairs.first.push_back({truth.focal * X.x / -X.z, -truth.focal * X.y / -X.z});
            c.pairs.second.push_back({truth.focal * Y.x / -Y.z, -truth.focal * Y.y / -Y.z});
            c.pairs.isFar.push_back(0);
            c.pairs.tracker.push_back(k);
        }
        // Has to come before OtherPlaneReading: the test never fills c.points itself, and Eval is
        // the only call that could.
        ASSERT_LT(c.Eval(truth, 0), 1e-12);
        AutoConfig other;
        ASSERT_EQ(OtherPlaneReading(truth, true, c.points, c.pairs.isFar, other), flat);
        if (!flat) continue;
        EXPECT_LT(c.Eval(other, 0), 1e-9);
        // acos of the dot product is the angle only because both baselines are taken as unit
        // directions.
        const double turn = std::acos(vecops::Dot(SeedBaseline(other, true), T)) * 180 / M_PI;
        EXPECT_GT(turn, 20) << "a different baseline";
        EXPECT_EQ(other.focal, truth.focal);
    }
}

}  // namespace
