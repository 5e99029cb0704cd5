/*
 * Checks how a tripod solve gets going: TripodStart picks two start frames, settles the field of
 * view and makes the trackers far, and PatchGaps adds filler trackers where a single tracker
 * carries the shot from frame to frame. PanShot supplies a panning camera with known rotations and
 * focal length to compare against, while GapShot controls only which tracker sees which frame.
 * Where a test needs the second start frame solved, it calls EstimObj after TripodStart, since
 * that estimate grows from the seed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SeedShot.h"

namespace {

// The solver's messages begin with the camera's name, so expected texts are built from it.
std::string Named(SeedShot& shot, const std::string& text) { return shot.cam().name.Text() + text; }

// A camera on a tripod panning by pan over the frames (with a slight tilt) across far points that spread
// over spread (tangent units) from left of the view.
struct PanShot : SeedShot {
    // The default pan of 0.8 rad is about 46 degrees, more than the 40-degree view, so the two
    // ends of the shot look at different points.
    explicit PanShot(int frames = 100, int trackers = 30, double pan = 0.8, double spread = 2.5)
        : SeedShot(frames, trackers, kSolveTripod, 0.02) {
        for (int f = 0; f < frames; ++f) {
            // Runs from 0 at the first frame to 1 at the last, so a shot needs at least two
            // frames.
            const double t = f / (frames - 1.0), a = 0.05 * t;
            rot[f] = Rot3{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}} *
                     Pan(pan * t);
        }
        // The fractional parts scatter the points without a regular grid; with a spread of 2.5
        // their x runs from -1.5 to 1 in tangent units.
        for (int i = 0; i < trackers; ++i)
            points.push_back(vecops::Normalized({-0.6 * spread + spread * std::fmod(0.618 * i, 1.0),
                                                 -0.4 + 0.8 * std::fmod(0.377 * i, 1.0), -1}));
        focal = 1 / std::tan(20 * M_PI / 180);  // 40 degrees, on the short search list
        Observe(false, true);
    }
};

TEST(TripodStart, FindsThePanAndMakesEveryTrackerFar) {
    PanShot shot;
    ASSERT_TRUE(shot.run->TripodStart(0));
    for (auto& t : shot.cam().points) {
        EXPECT_EQ(t->wantFar, 1);
        EXPECT_EQ(shot.writer.GetTrackerWantFar(t->tracker), 1) << "stored in the scene too";
    }
    EXPECT_NEAR(shot.lens().focalScale, shot.focal, 1e-9);
    // The start frames need only differ: the second may lie before the first.
    const int first = shot.writer.GetSolverStartFrame(0), second = shot.writer.GetSolverEndFrame(0);
    ASSERT_NE(first, second);
    EXPECT_EQ(shot.cam().frameActive[first], 1);
    // The rotation between the start frames, as the growth estimates the second one from the seed.
    ASSERT_EQ(shot.run->EstimObj(0, second, -1, 1), 1);
    // The solve may choose its own world orientation, so the frames' rotations are not compared
    // directly; multiplying one by the other's transpose cancels that choice.
    const Rot3 got = shot.cam().rot[second] * Transposed(shot.cam().rot[first]);
    const Rot3 want = shot.rot[second] * Transposed(shot.rot[first]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-4) << i << j;
}

TEST(TripodStart, ZoomStartsFromTheSpreadOfTheOutermostTrackers) {
    PanShot shot(20, 12, 0.05, 0.5);
    shot.lens().lensMode = kLensZoom;
    // The second start frame sees the scene 1.25 times wider.
    for (int f = 10; f < 20; ++f)
        for (int i = 0; i < 12; ++i) {
            // Scaling x and y by 1.25 looks the same as a focal length 1.25 times longer from
            // frame 10 on.
            PtTrace& t = shot.tracker(i);
            t.obs[3 * f] *= 1.25f;
            t.obs[3 * f + 1] *= 1.25f;
        }
    ASSERT_TRUE(shot.run->TripodStart(0));
    const int first = shot.writer.GetSolverStartFrame(0), second = shot.writer.GetSolverEndFrame(0);
    // The start frames must lie on either side of the jump at frame 10, or the ratio below would
    // be 1.
    ASSERT_LT(first, 10);
    ASSERT_GE(second, 10);
    ASSERT_EQ(shot.run->EstimObj(0, second, -1, 0), 1);
    EXPECT_NEAR(shot.lens().focal[second] / shot.lens().focal[first], 1.25, 1e-3);
}

TEST(TripodStart, Without360DegreeSearch) {
    // The last frame sees the most: it starts, and the frame before it ends.
    PanShot shot(10, 8);
    shot.lens().is360VR = 1;
    // The constructor has already observed the points through an ordinary lens, so they are
    // observed again now that the lens is 360VR.
    shot.Observe(true, true);
    // Tracker 0 is left with frame 9 alone, so that frame sees all 8 trackers and the others at
    // most 7.
    for (int f = 0; f < 9; ++f) shot.tracker(0).obs[3 * f + 2] = 0;
    ASSERT_TRUE(shot.run->TripodStart(0));
    EXPECT_TRUE(shot.Said(Named(shot, ": Using frame 9 for starting")));
    EXPECT_EQ(shot.writer.GetSolverStartFrame(0), 9);
    EXPECT_EQ(shot.writer.GetSolverEndFrame(0), 8);
    EXPECT_EQ(shot.ActivePoints(), 8);
    // Far points are placed at the world size from the camera.
    EXPECT_NEAR(vecops::Length(shot.tracker(3).cur), shot.cam().worldSize, 1e-9);
    // This is the focal length of a 45-degree view, not the 40 degrees of the shot: without a
    // search the value is fixed.
    EXPECT_NEAR(shot.lens().focalScale, 1 / std::tan(22.5 * M_PI / 180), 1e-12);

    PanShot blind(10, 8);
    blind.lens().is360VR = 1;
    for (auto& t : blind.cam().points)
        for (int f = 0; f < 10; ++f) t->obs[3 * f + 2] = 0;
    EXPECT_FALSE(blind.run->TripodStart(0));
    EXPECT_TRUE(blind.Said(Named(blind, ": No valid trackers? Can't solve.")));
}

// Ten frames; tracker i sees the frames of its list.
struct GapShot : SeedShot {
    GapShot(int mode, const std::vector<std::vector<int>>& seen)
        : SeedShot(10, static_cast<int>(seen.size()), mode) {
        for (size_t i = 0; i < seen.size(); ++i) {
            // Clears the weights at all ten frames first, so that only the listed frames count as
            // seen.
            for (int f = 0; f < 10; ++f) tracker(static_cast<int>(i)).obs[3 * f + 2] = 0;
            for (int f : seen[i]) Set(static_cast<int>(i), f, 0.1 * i, 0.05 * f, 1);
        }
    }
    int Fillers() {
        int n = 0;
        for (auto& t : cam().points) n += t->isFiller;
        return n;
    }
};

TEST(PatchGaps, OneFillerPerRunBridgedByASingleTracker) {
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        const char* name;
        int mode;
        std::vector<std::vector<int>> seen;
        // A pair is two neighbouring frames. A second tracker without frames 3 to 5 leaves the
        // pairs from 2-3 to 5-6 to the first one: one run, one filler. Without frames 3 and 7
        // there are two runs and two fillers. When no tracker spans 4-5, there is nothing to copy
        // and no filler.
        int fillers;
    } kCases[] = {
        {"every pair bridged twice", kSolveTripod, {all, all}, 0},
        {"three pairs bridged by one tracker",
         kSolveTripod,
         {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 6, 7, 8, 9}},
         1},
        {"two separate stretches", kSolveRefTripod, {all, {0, 1, 2, 4, 5, 6, 8, 9}}, 2},
        {"a pair nobody bridges",
         kSolveTripod,
         {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {5, 6, 7, 8, 9}},
         0},
        {"not a tripod", kSolveAuto, {all, {0, 1, 2, 6, 7, 8, 9}}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        GapShot shot(c.mode, c.seen);
        EXPECT_EQ(shot.run->PatchGaps(0), c.fillers);
        EXPECT_EQ(shot.Fillers(), c.fillers);
        // Fillers are added to the object's own list, so its point count grows with them.
        EXPECT_EQ(shot.cam().nPoints, static_cast<int>(c.seen.size()) + c.fillers);
        EXPECT_EQ(shot.Said(Named(
                      shot, ": Adding " + std::to_string(c.fillers) + " temporary gap-filling trackers")),
                  c.fillers > 0);
        EXPECT_EQ(shot.cam().rollLocked, c.fillers > 0) << "a camera without locks gets its roll locked";
    }
}

TEST(PatchGaps, TheFillerCopiesTheBridgingTracker) {
    GapShot shot(kSolveTripod, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 6, 7, 8, 9}});
    ASSERT_EQ(shot.run->PatchGaps(0), 1);
    const PtTrace* filler = nullptr;
    const PtTrace* source = nullptr;
    for (auto& t : shot.cam().points) {
        // Frame 4 tells the two originals apart, as the second tracker has no weight there.
        if (t->isFiller)
            filler = t.get();
        else if (t->Weight(4) > 0)
            source = t.get();  // the one tracker seen over frames 3 to 6
    }
    ASSERT_TRUE(filler && source);
    // The filler refers to the same scene tracker as its source, so the flag and the name are what
    // set it apart.
    EXPECT_EQ(filler->tracker, source->tracker);
    EXPECT_EQ(std::string(filler->name.Text()), std::string(source->name.Text()) + "Filler");
    // The whole trace is copied, not just the frames of the gap.
    EXPECT_EQ(filler->obs, source->obs);
    EXPECT_EQ(filler->linkTrace, nullptr);

    PanShot moving(10, 2);
    // The solve mode is still tripod, so it is the object's kind that rules out patching.
    moving.cam().kind = kKindObjInWorld;
    EXPECT_EQ(moving.run->PatchGaps(0), 0) << "a moving object is never patched";
}

}  // namespace
