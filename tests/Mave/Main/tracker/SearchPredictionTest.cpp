/*
 * Checks where a tracker is expected at a frame before its image is searched. PredictionScene
 * writes a shot, a camera and trackers into a TrackedScene, and the tests then add keys and
 * tracked positions and ask SearchPos, which picks a predictor by the shot's mode, or ask ParaFit,
 * HerdPredict, LastGood and TrackerSeedFrame directly. The return value says whether the answer
 * may be used, or names a frame, with -1 for none. Positions and gaps are chosen so that the
 * number returned tells which source was used.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "TrackedScene.h"
#include "TrackerPrefsTest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTracked = 7;

// Camera 0 on shot 0 (frames 0 to 99, aspect 1.5), field of view pi/2, solved at rest at frame 0
// (looking down world +y, z up); trackers are made on the camera, enabled over the shot.
struct PredictionScene {
    PredictionScene() {
        scene.Sprout(1, 0);
        SetD(1, 0, 1, 1.5);
        SetI(1, 0, 2, 0);
        SetI(1, 0, 3, 99);
        SetI(3, 0, 1, 0);
        SetI(3, 0, 2, 0);
        const FovKey fov = {kPi / 2, 2, 1};
        scene.SetList(DT_FOVKEY, &fov, sizeof fov, 3, 0, 9);
        scene.Set(DT_FOVKEY, &fov, sizeof fov, 3, 0, 9, 0);
        const HexKey none = {0, 0, 0, 0, 0, 0, 0, 63};
        HexKey rest = none;
        rest.val = 2;
        // Lists 6 and 7 start out unkeyed; only list 6 then gets a key, at element 0, and that key
        // stays in force for later frames.
        for (int field : {6, 7}) scene.SetList(DT_HEXKEY, &none, sizeof none, 3, 0, field);
        scene.Set(DT_HEXKEY, &rest, sizeof rest, 3, 0, 6, 0);
    }

    void SetI(int i0, int i1, int i2, int v) { scene.Set(DT_INT, &v, 4, i0, i1, i2); }
    void SetD(int i0, int i1, int i2, double v) { scene.Set(DT_DBL, &v, 8, i0, i1, i2); }
    TkInt Tracker(int kind = kTrackerPattern, int backward = 0) {
        const TkInt t = scene.NewTracker(0);
        SetI(2, t, kTrkKind, kind);
        SetI(2, t, kTrkDirection, backward);
        // A backward tracker starts from the far end, so its enable is written at frame 99 instead
        // of 0.
        scene.SetTrackerEnable(t, backward ? 99 : 0, 1);
        return t;
    }
    void Track(TkInt t, int f, QvPoint uv) { scene.SetTrackerHistory(t, f, kTracked, uv, 0, 1); }
    void Key(TkInt t, int f, QvPoint uv) { scene.SetTrackerKey(t, f, uv, 1); }
    void Mode(int mode) { SetI(1, 0, 8, mode); }

    TrackedScene scene;
};

class Prediction : public ::testing::Test, public PredictionScene {};

// Each case prepares one tracker and asks at frame 50.
TEST_F(Prediction, SearchPosTakesThePredictorOfTheShotsMode) {
    // The sources give different numbers. Frames 48 and 49 hold 0.08 and 0.10, so the line reaches
    // 0.12 at 50; the companion moves by 0.01, so the herd gives 0.10 + 0.01 = 0.11.
    const struct {
        const char* name;
        int mode;
        bool keyed, herd;
        double u;
    } kCases[] = {
        {"mode 0: the key at the frame", 0, true, false, 0.3},
        {"mode 0 without a key: the line through 0.08 and 0.10", 0, false, false, 0.12},
        {"mode 2: the herd's shift", 2, false, true, 0.11},
        {"mode 3: the frame's own position", 3, false, false, 0.2},
        {"another mode: the last good position", 5, false, false, 0.10},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PredictionScene s;
        const TkInt t = s.Tracker();
        s.Mode(c.mode);
        s.Track(t, 48, {0.08, 0.5});
        s.Track(t, 49, {0.10, 0.5});
        s.Track(t, 50, {0.2, 0.5});
        if (c.keyed) s.Key(t, 50, {0.3, 0.5});
        if (c.herd) {
            const TkInt other = s.Tracker();
            s.Track(other, 49, {-0.5, 0});
            s.Track(other, 50, {-0.49, 0});
        }
        // This replaces the 0.2 stored for frame 50, so that frame no longer counts as tracked and
        // the predictor has to look elsewhere. Mode 3 keeps it, as that is the position it
        // returns.
        if (c.mode != 3) s.scene.SetTrackerHistory(t, 50, 3, {0, 0}, 0, 1);  // searched, not found
        QvPoint p = {9, 9};
        EXPECT_EQ(s.scene.SearchPos(t, 50, p), 1);
        EXPECT_NEAR(p.x, c.u, 1e-6);
        EXPECT_NEAR(p.y, 0.5, 1e-6);
    }
}

TEST_F(Prediction, AKeyAtTheFrameNeedsNoTrackedFrame) {
    const TkInt t = Tracker();
    Key(t, 50, {0.3, -0.2});
    QvPoint p;
    EXPECT_EQ(scene.SearchPos(t, 50, p), 1);
    EXPECT_NEAR(p.x, 0.3, 1e-6);
    EXPECT_NEAR(p.y, -0.2, 1e-6);
}

TEST_F(Prediction, TheLastGoodFrameServesWithinTheStayAliveLimit) {
    const TkInt t = Tracker();
    Mode(5);
    QvPoint p = {9, 9};
    EXPECT_EQ(scene.SearchPos(t, 50, p), 0) << "never tracked";
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // 50 - 39 = 11 exceeds the limit of 10, while 49 - 39 = 10 still serves. A failed call writes
    // p all the same, so a caller must go by the return value.
    Track(t, 39, {0.4, 0.1});
    EXPECT_EQ(scene.SearchPos(t, 50, p), 0) << "11 frames back, limit 10";
    EXPECT_NEAR(p.x, 0.4, 1e-6) << "the position is still handed back";
    EXPECT_EQ(scene.SearchPos(t, 49, p), 1);
    SetI(1, 0, 106, 1);
    EXPECT_EQ(scene.SearchPos(t, 50, p), 1) << "the shot has no limit";
}

// The camera's path reads its rest key at every frame until a later element says otherwise.
TEST_F(Prediction, TheSolvedPointIsUsedOnlyWhenItMayBe) {
    const TkInt t = Tracker();
    // Mode 5 falls back to the last good position, 0.4 from frame 40, which cannot be mistaken for
    // the solved 0.2.
    Mode(5);
    Track(t, 40, {0.4, 0.1});
    SetI(2, t, kTrkSolvedState, 1);
    // Half the field of view is pi/4, whose tangent is 1, so u = 2 / 10 = 0.2. Up is negative in v
    // and the aspect scales it: v = -1.5 * 1 / 10 = -0.15.
    const double point[3] = {2, 10, 1};
    scene.Set(DT_VEC, point, sizeof point, 2, t, kTrkSolvedPosition);
    QvPoint p;
    ASSERT_EQ(scene.SearchPos(t, 41, p), 1);
    EXPECT_NEAR(p.x, 0.2, 1e-9);
    EXPECT_NEAR(p.y, -0.15, 1e-9);

    // Each reason is undone before the next is set, so a fallback has a single cause.
    const auto fallsBack = [&](const char* why) {
        SCOPED_TRACE(why);
        QvPoint q;
        EXPECT_EQ(scene.SearchPos(t, 41, q), 1);
        EXPECT_NEAR(q.x, 0.4, 1e-6);
    };
    scene.searchFromSolved = 0;
    fallsBack("search from solved is off");
    scene.searchFromSolved = 1;
    SetI(2, t, kTrkSolvedState, 2);
    fallsBack("solved per frame");
    SetI(2, t, kTrkSolvedState, 1);
    SetI(3, 0, 15, 10);
    SetI(3, 0, 272, 1);
    fallsBack("the camera is solved live");
    SetI(3, 0, 272, 0);
    const uint32_t bin = 0;
    // The bin's value is 0, so the mere presence of an element turns the solved point off; it
    // takes Delete, not another Set, to undo this.
    scene.Set(DT_ENAKEY, &bin, 4, 2, t, kTrkOffsetBins, 0);
    fallsBack("offset bins, even off ones");
    scene.Delete(1, 2, t, kTrkOffsetBins, 0);
    HexKey unkeyed = {0, 0, 0, 0, 0, 0, 0, 63};
    // The unkeyed element at 5 holds from there on, so frame 0 still reads the key and frame 41
    // does not. Nothing is tracked at or before frame 0, so its answer can only be the solved
    // point.
    scene.Set(DT_HEXKEY, &unkeyed, sizeof unkeyed, 3, 0, 6, 5);
    ASSERT_EQ(scene.SearchPos(t, 0, p), 1);
    EXPECT_NEAR(p.x, 0.2, 1e-9) << "keyed at frame 0";
    fallsBack("the path holds no key at the frame");
}

TEST_F(Prediction, ParaFitFitsTheNearestTrackedFrames) {
    // Forward, u = 0.1 + 0.01 k + 0.002 k^2 at frames 50 - k: a parabola through eight of them,
    // with an untracked frame between, predicts 0.1 at 50.
    const TkInt t = Tracker();
    for (int k = 1; k <= 10; ++k)
        if (k != 3) Track(t, 50 - k, {0.1 + 0.01 * k + 0.002 * k * k, 0.5 - 0.03 * k});
    QvPoint p;
    ASSERT_EQ(scene.ParaFit(t, 50, p), 1);
    EXPECT_NEAR(p.x, 0.1, 1e-6);
    EXPECT_NEAR(p.y, 0.5, 1e-6);

    // Backward, one sample: its position; the fit is clamped to the frame's surroundings.
    const TkInt back = Tracker(kTrackerPattern, 1);
    EXPECT_EQ(scene.ParaFit(back, 50, p), 0);
    Track(back, 52, {0.7, 0.7});
    ASSERT_EQ(scene.ParaFit(back, 50, p), 1);
    EXPECT_NEAR(p.x, 0.7, 1e-6);
    // Two samples make a line. From 0.7 at 52 and 1.9 at 51 it reaches 3.1 at 50, and from 0.7 and
    // -1.9 it reaches -4.5, so the results are cut to 2 and -2.
    Track(back, 51, {1.9, -1.9});
    ASSERT_EQ(scene.ParaFit(back, 50, p), 1);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, -2);

    EXPECT_EQ(scene.ParaFit(t, 0, p), 0) << "nothing before the first frame";
    EXPECT_EQ(scene.ParaFit(t, 101, p), 0) << "starts after the last frame";
    const TkInt lone = Tracker();
    Track(lone, 30, {0.9, 0.9});
    EXPECT_EQ(scene.ParaFit(lone, 41, p), 0) << "nearest tracked frame 11 back, limit 10";
    EXPECT_EQ(scene.ParaFit(lone, 40, p), 1);
    EXPECT_NEAR(p.x, 0.9, 1e-6);
}

TEST_F(Prediction, HerdPredictMovesThePreviousPositionWithTheOthers) {
    const TkInt t = Tracker();
    Track(t, 9, {0.2, 0.3});
    QvPoint p = {9, 9};
    EXPECT_EQ(scene.HerdPredict(t, 10, p), 0) << "no companion";
    EXPECT_EQ(p.x, 9);

    // Two companions shifted by (+0.01, 0): the mean shift.
    const std::vector<QvPoint> before = {{-0.5, -0.5}, {0.5, -0.4}, {0.1, 0.6}, {-0.3, 0.2}};
    std::vector<TkInt> herd;
    for (const QvPoint& a : before) {
        herd.push_back(Tracker());
        Track(herd.back(), 9, a);
    }
    // A companion needs a position at both frames to count: all four have one at 9, but so far
    // only these two at 10.
    for (int i = 0; i < 2; ++i) Track(herd[i], 10, {before[i].x + 0.01, before[i].y});
    ASSERT_EQ(scene.HerdPredict(t, 10, p), 1);
    EXPECT_NEAR(p.x, 0.21, 1e-6);
    EXPECT_NEAR(p.y, 0.3, 1e-6);

    // Four companions under an affine motion: the tracker follows it exactly.
    const auto affine = [](QvPoint a) {
        return QvPoint{1.1 * a.x - 0.2 * a.y + 0.05, 0.1 * a.x + 0.9 * a.y - 0.02};
    };
    for (size_t i = 0; i < herd.size(); ++i) Track(herd[i], 10, affine(before[i]));
    ASSERT_EQ(scene.HerdPredict(t, 10, p), 1);
    // The affine x is 0.22 - 0.06 + 0.05 = 0.21, the same as the mean shift gave above. It is y =
    // 0.02 + 0.27 - 0.02 = 0.27, against 0.3, that tells the two apart.
    const QvPoint expected = affine({0.2, 0.3});
    EXPECT_NEAR(p.x, expected.x, 1e-6);
    EXPECT_NEAR(p.y, expected.y, 1e-6);

    // Three companions on one line make the fit singular: the mean shift again.
    const TkInt line = Tracker();
    std::vector<TkInt> row;
    for (int i = 0; i < 3; ++i) {
        row.push_back(Tracker());
        // Frames 19 and 20 keep out the earlier trackers, which have no positions there. Points on
        // one diagonal say nothing about motion across it, so the shared shift is used: 0.5 + 0.03
        // = 0.53.
        Track(row.back(), 19, {0.1 * i, 0.1 * i});
        Track(row.back(), 20, {0.1 * i + 0.03, 0.1 * i});
    }
    Track(line, 19, {0.5, -0.5});
    ASSERT_EQ(scene.HerdPredict(line, 20, p), 1);
    EXPECT_NEAR(p.x, 0.53, 1e-6);
    EXPECT_NEAR(p.y, -0.5, 1e-6);

    EXPECT_EQ(scene.HerdPredict(t, 0, p), 0) << "the previous frame lies before the shot";
}

TEST_F(Prediction, LastGoodLooksTowardTheTrackedSideAndPlanarTrackersBeyond) {
    const TkInt pattern = Tracker(), planar = Tracker(kTrackerPlanar), back = Tracker(kTrackerPattern, 1);
    // The one tracked frame, 60, is asked for from both sides. A forward tracker finds it only
    // from later frames and a backward one only from earlier frames, while the planar tracker also
    // accepts it from the side not yet tracked.
    for (TkInt t : {pattern, planar, back}) Track(t, 60, {0, 0});
    EXPECT_EQ(scene.LastGood(pattern, 50), -1) << "only tracked after the frame";
    EXPECT_EQ(scene.LastGood(planar, 50), 60);
    EXPECT_EQ(scene.LastGood(back, 50), 60);
    EXPECT_EQ(scene.LastGood(pattern, 70), 60);
    EXPECT_EQ(scene.LastGood(back, 70), -1);
    // A key makes its frame good even with no tracked position there; for the planar tracker a key
    // among its corner keys does the same.
    Key(pattern, 50, {0, 0});
    EXPECT_EQ(scene.LastGood(pattern, 50), 50);
    KeyAccessor(2, &scene, 2, planar, kTrkKeyCorners).SetKeyPt(40, {0, 0});
    EXPECT_EQ(scene.LastGood(planar, 40), 40);
    EXPECT_EQ(scene.LastGood(planar, 200), 60) << "past the shot, forward";
}

TEST_F(Prediction, TheSeedFrameIsTheKeyOnTheAskedSide) {
    // With keys at 10 and 20, ahead = 0 asks for the side tracking comes from and ahead = 1 for
    // the side it goes to, so running backward swaps them: from 15 they are 20 and 10. A key on
    // the frame itself counts.
    const struct {
        int frame, backward, ahead, seed;
    } kCases[] = {
        {15, 0, 0, 10}, {15, 0, 1, 20}, {15, 1, 0, 20}, {15, 1, 1, 10},
        {25, 0, 0, 20}, {25, 0, 1, -1}, {20, 1, 1, 20}, {5, 0, 0, -1},
    };
    for (int kind : {kTrackerPattern, kTrackerTulmo}) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " frame " << c.frame << " backward "
                                            << c.backward << " ahead " << c.ahead);
            PredictionScene s;
            const TkInt t = s.Tracker(kind, c.backward);
            s.Key(t, 10, {0, 0});
            s.Key(t, 20, {0, 0});
            EXPECT_EQ(s.scene.TrackerSeedFrame(t, c.frame, c.ahead), c.seed);
        }
    }
    const TkInt spot = Tracker(kTrackerBlackSpot);
    Key(spot, 10, {0, 0});
    Track(spot, 12, {0, 0});
    EXPECT_EQ(scene.TrackerSeedFrame(spot, 15, 0), 12) << "a spot tracker seeds from its last good frame";
    EXPECT_EQ(scene.TrackerSeedFrame(Tracker(), 15, 0), -1) << "no keys";
}

// With preference 78 at 0 there is no stay-alive limit.
class PredictionPrefs : public TrackerPrefsTest {
  protected:
    void SetUp() override {
        TrackerPrefsTest::SetUp();
        ASSERT_EQ(wfpresets->OpenEdit(), 1);
        // The value comes first and the preference index second.
        prefs->intSetI(0, 78);
        prefs->Accept("stay alive");
    }
};

TEST_F(PredictionPrefs, WithoutAStayAliveLimitFarFramesServe) {
    // Built in the body, so after SetUp has changed the preference. The gaps asked for below, 50 -
    // 39 = 11 and 90 - 39 = 51, both exceed the limit of 10 that applies in the tests above.
    PredictionScene s;
    const TkInt t = s.Tracker();
    s.Track(t, 39, {0.4, 0.1});
    QvPoint p;
    EXPECT_EQ(s.scene.ParaFit(t, 50, p), 1);
    EXPECT_NEAR(p.x, 0.4, 1e-6);
    s.Mode(5);
    EXPECT_EQ(s.scene.SearchPos(t, 90, p), 1);
}

}  // namespace
