#include <gtest/gtest.h>

#include "EstimScene.h"

namespace {

// Left eye 0 and right eye 1 of a rig with a baseline of 0.5 along x, moving together over ten frames
// (cameras at zero angles look along world +y), every frame active; tracker 0 of each eye follows
// one feature (further trackers are unlinked).
struct RigScene : EstimScene {
    explicit RigScene(double baseline = 0.5, int trackers = 1) : EstimScene(trackers, 2) {
        for (int f = 0; f < 10; ++f) {
            const Vector angles{0.02 * f, -0.03 * f, 0.01};
            const Vector centre{0.5 * f, 0.1 * f, 0};
            Pose(f, angles, centre, true, 0);
            Pose(f, angles, centre + Vector{baseline, 0, 0}, true, 1);
        }
    }
    PtTrace& a() { return tracker(0, 0); }
    PtTrace& b() { return tracker(0, 1); }
    void ObserveBoth(const Vector& X, double noisePx = 0, bool far = false) {
        Observe(0, X, noisePx, far, 0);
        Observe(0, X, noisePx, far, 1);
    }
    // Only the given frames stay active in eye k.
    void OnlyFrames(int k, std::initializer_list<int> frames) {
        for (int f = 0; f < 10; ++f) SetActive(f, false, k);
        for (int f : frames) SetActive(f, true, k);
    }
    int Estim() { return run->EstimStereoPnt(0, &a(), 1, &b(), &cache); }
    EstimPntCache cache;
};

const Vector kPoint{2, 20, 1};

void ExpectPair(RigScene& s, const Vector& X, double tol, int firstView) {
    for (PtTrace* t : {&s.a(), &s.b()}) {
        ExpectNear(t->cur, X, tol);
        EXPECT_EQ(t->active, 1);
        EXPECT_EQ(t->segStart, firstView);
    }
}

TEST(StereoTriangulation, BothEyesGiveOnePointExactlyAndToTheNoise) {
    for (double noise : {0.0, 0.3}) {
        SCOPED_TRACE(noise);
        RigScene s;
        s.ObserveBoth(kPoint, noise);
        ASSERT_EQ(s.Estim(), 1);
        ExpectPair(s, kPoint, noise == 0 ? 1e-4 : 0.1, 0);
    }
}

TEST(StereoTriangulation, TheBaselineAloneFixesThePointAtOneFrame) {
    // One frame: a single eye could not place the point, the rig can; a rig of no baseline cannot.
    for (double baseline : {0.5, 0.0}) {
        SCOPED_TRACE(baseline);
        RigScene s(baseline);
        s.ObserveBoth(kPoint);
        s.OnlyFrames(0, {4});
        s.OnlyFrames(1, {4});
        if (baseline == 0) {
            EXPECT_EQ(s.Estim(), 0);
            EXPECT_EQ(s.a().active, 0);
            EXPECT_EQ(s.b().active, 0);
        } else {
            ASSERT_EQ(s.Estim(), 1);
            ExpectPair(s, kPoint, 1e-3, 4);
        }
    }
}

TEST(StereoTriangulation, RowsOfEitherEyeCount) {
    // Eye B alone at one frame: 2 rows, refused. Eye A at frame 2 and eye B at frame 7: 4 rows, solved,
    // with no frame that both eyes see.
    RigScene s;
    s.ObserveBoth(kPoint);
    s.OnlyFrames(0, {});
    s.OnlyFrames(1, {7});
    EXPECT_EQ(s.Estim(), 0);
    s.OnlyFrames(0, {2});
    ASSERT_EQ(s.Estim(), 1);
    ExpectPair(s, kPoint, 1e-3, -1);
}

TEST(StereoTriangulation, PeggedAxesAndLocks) {
    const Vector lockA{1, 2, 3}, lockB{4, 5, 6};
    const struct {
        const char* name;
        int pegA, pegB;
        Vector expected;
    } kCases[] = {
        {"B fully pegged", 0, 7, lockB},
        {"both fully pegged", 7, 7, lockA},
        {"both peg x: B's x wins", 1, 1, {lockB.x, kPoint.y, kPoint.z}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RigScene s;
        s.ObserveBoth(kPoint);
        s.a().pegLock = static_cast<uint8_t>(c.pegA);
        s.b().pegLock = static_cast<uint8_t>(c.pegB);
        s.a().lockPos = lockA;
        s.b().lockPos = lockB;
        ASSERT_EQ(s.Estim(), 1);
        ExpectPair(s, c.expected, 1e-4, 0);
    }
}

TEST(StereoTriangulation, FarnessIsTheLeadEyes) {
    // Tracker A far: the mean direction of both eyes at A's world size.
    RigScene s;
    s.cam(1).worldSize = 3;
    const Vector dir = vecops::Normalized({0.1, 1, 0.05});
    s.ObserveBoth(dir, 0, true);
    s.a().wantFar = 1;
    ASSERT_EQ(s.Estim(), 1);
    ExpectPair(s, 10 * dir, 1e-4, 0);

    // Only tracker B far: triangulated.
    RigScene t;
    t.ObserveBoth(kPoint);
    t.b().wantFar = 1;
    ASSERT_EQ(t.Estim(), 1);
    ExpectPair(t, kPoint, 1e-4, 0);
}

TEST(StereoTriangulation, RefusalsLeaveBothTracesAlone) {
    const struct {
        const char* name;
        void (*setUp)(RigScene&);
    } kCases[] = {
        {"B dropped", [](RigScene& s) { s.b().isDisabled = 1; }},
        {"behind both eyes",
         [](RigScene& s) {
             s.ObserveBoth({2, -20, 1});
         }},
        // A's world size rules even though B's would allow the point.
        {"beyond ten of A's world sizes",
         [](RigScene& s) {
             s.cam(0).worldSize = 0.5;
             s.cam(1).worldSize = 100;
         }},
        {"far pair seen by no active frame",
         [](RigScene& s) {
             s.a().wantFar = 1;
             s.OnlyFrames(0, {});
             s.OnlyFrames(1, {});
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RigScene s;
        s.ObserveBoth(kPoint);
        c.setUp(s);
        EXPECT_EQ(s.Estim(), 0);
        for (PtTrace* t : {&s.a(), &s.b()}) {
            EXPECT_EQ(t->active, 0);
            EXPECT_EQ(t->segStart, -1);
        }
    }
}

}  // namespace

namespace {

TEST(StereoTriangulation, GrowthEstimatesLinkedTrackersOfAStereoPairTogether) {
    // Tracker 0 of the right eye links to tracker 0 of the left, which is therefore not estimated on its
    // own; tracker 1 of each eye is unlinked and estimated alone. Ten frames: the loosest level.
    RigScene s(0.5, 2);
    PtTrace& left = s.a();
    PtTrace& right = s.b();
    right.linkObj = 0;
    right.linkTrace = &left;
    left.nLinkedFrom = 1;
    s.ObserveBoth(kPoint);
    const Vector alone{-1, 15, 2};
    for (int k : {0, 1}) {
        s.Observe(1, alone, 0, false, k);
        s.cam(k).solveMode = kSolveStereo;
    }
    bool stopped = false;
    EXPECT_EQ(s.run->SweepObjectTrackers(0, 2, stopped), 1);
    EXPECT_EQ(left.active, 0);
    EXPECT_EQ(s.run->SweepObjectTrackers(1, 2, stopped), 2);
    ExpectPair(s, kPoint, 1e-4, 0);
    EXPECT_EQ(s.cam(0).newPoints, (std::vector<PtTrace*>{&s.tracker(1, 0), &left}));
    EXPECT_EQ(s.cam(1).newPoints, (std::vector<PtTrace*>{&right, &s.tracker(1, 1)}));
    ExpectNear(s.tracker(1, 1).cur, alone, 1e-4);
    EXPECT_FALSE(stopped);
}

}  // namespace
