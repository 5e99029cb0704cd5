/*
 * Checks what a tracker stores by frame: history, enable bins, keys, channels, the solved path and
 * hand-animated stretches; the last test covers a phase filling an individual path. The
 * TrackerKeys fixture builds one tracker, and its helpers write bins and fields directly into the
 * scene, so a test can set a state before calling the accessors that must respect it. Tracker
 * field 1 holds the enable bins, 2 the keys, 3 the history, 9 the direction, 14 the lock and 79
 * the hand-animated bins.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Mave/Main/solver/LeafPhase.h"
#include "TrackedScene.h"

namespace {

// A bin packs its state into the top bit and its frame into the other 31, so 0x7FFFFFFF is the
// last frame it can name. Going forward, the bins 0 | kOn and 50 mean on for frames 0 to 49 and
// off from 50.
constexpr uint32_t kOn = 0x80000000u;

// One tracker on object 0 (a camera) whose shot 0 covers frames 0 to 99 with aspect 16/9.
class TrackerKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.Sprout(1, 0);
        const double aspect = 16.0 / 9;
        const int first = 0, last = 99, self = 0;
        scene.Set(DT_DBL, &aspect, 8, 1, 0, 1);
        scene.Set(DT_INT, &first, 4, 1, 0, 2);
        scene.Set(DT_INT, &last, 4, 1, 0, 3);
        scene.Set(DT_INT, &self, 4, 3, 0, 1);
        scene.Set(DT_INT, &self, 4, 3, 0, 2);
        t = scene.NewTracker(0);
    }

    // Overwrites from element 0 and leaves any further bins in place, so a shorter list needs the
    // old one deleted first.
    void Bins(int field, std::vector<uint32_t> bins) {
        for (size_t i = 0; i < bins.size(); ++i)
            scene.Set(DT_ENAKEY, &bins[i], 4, 2, t, field, static_cast<int>(i));
    }
    void SetI(int field, int v) { scene.Set(DT_INT, &v, 4, 2, t, field); }
    // Reads the stored record past all enable and offset rules. A frame beyond the list gives a
    // zero record, so status 0 can mean either never written or not there.
    TrackerHistory History(int f) {
        TrackerHistory h = {};
        const void* p = scene.GetQuickListPtr(DT_SN_HIST, 16, 2, t, 3, f);
        if (p) h = *static_cast<const TrackerHistory*>(p);
        return h;
    }
    std::vector<int> KeyFrames() {
        std::vector<int> out;
        for (int i = 0; i < scene.GetCount(2, t, 2); ++i) out.push_back(scene.GetI(2, t, 2, i));
        return out;
    }

    TrackedScene scene;
    TkInt t = -1;
};

TEST_F(TrackerKeys, StatusReadsFollowTheEnableStateAndTheLock) {
    // Frames 10 and 11 are enabled, 60 and 61 are not. When enabled the stored status comes back;
    // when disabled a 7 becomes 64 and a 3 becomes 0.
    Bins(1, {0 | kOn, 50});
    scene.SetTrackerHistory(t, 10, 7, {0.1, 0.2}, 0.5, 1);
    scene.SetTrackerHistory(t, 11, 3, {0.1, 0.2}, 0.5, 1);
    scene.SetTrackerHistory(t, 60, 7, {0.1, 0.2}, 0.5, 1);
    scene.SetTrackerHistory(t, 61, 3, {0.1, 0.2}, 0.5, 1);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 10), 7);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 11), 3);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 60), 64);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 61), 0);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 5), 2) << "a zero record where the history grew, enabled";
    // Negative statuses from a file read by their bits.
    scene.SetTrackerHistory(t, 62, -1, {0, 0}, 0, 1);
    scene.SetTrackerHistory(t, 63, INT_MIN, {0, 0}, 0, 1);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 62), 64);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 63), 0);
    // With the lock on, the enable state no longer counts and the stored status is returned as it
    // is.
    SetI(14, 1);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 60), 7);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 61), 3);
    // All three setters must leave a locked tracker alone: frame 60 keeps its 7, no key appears
    // and frame 70 stays off.
    scene.SetTrackerHistory(t, 60, 1, {0, 0}, 0, 1);
    scene.SetTrackerKey(t, 5, {0.3, 0.3}, 1);
    scene.SetTrackerEnable(t, 70, 1);
    EXPECT_EQ(scene.GetTrackerOutcome(t, 60), 7) << "a locked tracker is not written";
    EXPECT_TRUE(KeyFrames().empty());
    EXPECT_EQ(scene.GetTrackerEnable(t, 70), 0);
}

TEST_F(TrackerKeys, TheBackwardDirectionReadsTheNextBin) {
    SetI(9, 1);
    // In the backward direction a bin rules the frames up to and including its own, so this one
    // covers 0 to 20 and nothing after it.
    Bins(1, {20 | kOn});
    EXPECT_EQ(scene.GetTrackerEnable(t, 0), 1);
    EXPECT_EQ(scene.GetTrackerEnable(t, 20), 1);
    EXPECT_EQ(scene.GetTrackerEnable(t, 21), 0);
}

TEST_F(TrackerKeys, TheOffsetSeparatesShownFromStoredPositions) {
    // The offset applies from frame 10 on.
    Bins(38, {10 | kOn});
    const GenKey offset = {{0.1, 0, 0}, 0, 1};
    scene.Set(DT_GENKEY, &offset, sizeof offset, 2, t, 37, 0);
    // A last argument of 0 means the position includes the offset, so 0.5 is stored as 0.5 - 0.1 =
    // 0.4. Reading with 0 adds the offset back, reading with 1 gives the stored 0.4.
    scene.SetTrackerHistory(t, 10, 7, {0.5, 0.5}, 0.25, 0);
    EXPECT_FLOAT_EQ(History(10).u, 0.4f);
    EXPECT_FLOAT_EQ(History(10).v, 0.5f);
    EXPECT_NEAR(scene.GetTrackerPos(t, 10, 0).x, 0.5, 1e-7);
    EXPECT_NEAR(scene.GetTrackerPos(t, 10, 1).x, 0.4, 1e-7);
    scene.SetTrackerHistory(t, 11, 3, {0.5, 0.5}, 0.25, 0);
    EXPECT_FLOAT_EQ(History(11).u, 0.5f) << "no valid position: no offset";
    EXPECT_NEAR(scene.GetTrackerPos(t, 11, 0).x, 0.5, 1e-7);
    EXPECT_NEAR(scene.GetTrackerPos(t, 9, 0).x, 0, 1e-7);
    scene.SetTrackerKey(t, 12, {0.5, 0.5}, 0);
    EXPECT_NEAR(scene.GetTrackerKeyFromIdx(t, 0, 1).x, 0.4, 1e-7);
    EXPECT_NEAR(scene.GetTrackerKeyFromIdx(t, 0, 0).x, 0.5, 1e-7);
    scene.SetTrackerHistory(t, -1, 7, {0.5, 0.5}, 0.25, 1);
    EXPECT_EQ(scene.GetSafeType(2, t, 3), DT_LIS) << "a negative frame leaves the history list alone";
}

TEST_F(TrackerKeys, KeysAppendReplaceAndInsertInFrameOrder) {
    // Only frame 12 is disabled.
    Bins(1, {0 | kOn, 12, 13 | kOn});
    // 10 and 20 are appended, the second 20 replaces the first, 15 goes between them, 5 goes to
    // the front and the second 15 replaces its twin: six calls, four keys.
    for (int f : {10, 20, 20, 15, 5, 15}) scene.SetTrackerKey(t, f, {f / 100.0, 0}, 1);
    EXPECT_EQ(KeyFrames(), (std::vector<int>{5, 10, 15, 20}));
    // The key is stored even though its frame is disabled, and only the query hides it. The frames
    // are now 5, 10, 12, 15, 20, which is why index 4 below holds 0.20.
    scene.SetTrackerKey(t, 12, {0.7, 0}, 1);
    EXPECT_EQ(scene.HasTrackerKey(t, 12), 0) << "disabled at the key";
    EXPECT_EQ(scene.HasTrackerKey(t, 15), 1);
    EXPECT_EQ(scene.HasTrackerKey(t, 16), 0);
    EXPECT_NEAR(scene.GetTrackerKeyFromIdx(t, 4, 1).x, 0.20, 1e-6);
    EXPECT_EQ(scene.GetTrackerKeyFromIdx(t, 9, 0).x, 0) << "past the end";
}

TEST_F(TrackerKeys, ChannelsReadTheirPrototypesAndWeightsChopInsideTheShot) {
    // 0.02 / 0.01125 is 16/9, and the shot's aspect multiplies it by 16/9 again, giving about
    // 3.16.
    EXPECT_NEAR(scene.GetTrackerAspect(t, 0), 0.02 * (16.0 / 9) / 0.01125, 1e-12);
    EXPECT_NEAR(scene.GetTrackerSearch(t, 0).x, 0.015, 1e-12);
    // Removes the weight keys: a channel without keys must read as 1.
    scene.Delete(scene.GetCount(2, t, 29), 2, t, 29, 0);
    EXPECT_EQ(scene.GetTrackerWeight(t, 0), 1.0);
    // The shot covers 0 to 99, so the key at 150 lies outside it. Chopping by 0.5 takes the
    // weights at 0 and 30 from 2 to 1 and must leave the one at 150 at 2.
    for (int f : {0, 30, 150}) {
        const GenKey key = {{2, 0, 0}, f, 1};
        scene.Set(DT_GENKEY, &key, sizeof key, 2, t, 29, scene.GetCount(2, t, 29));
    }
    scene.ChopTrackerWeight(t, 0.5);
    EXPECT_EQ(scene.GetTrackerWeight(t, 0), 1.0);
    EXPECT_EQ(scene.GetTrackerWeight(t, 30), 1.0);
    EXPECT_EQ(scene.GetTrackerWeight(t, 150), 2.0);
    EXPECT_EQ(scene.GetCount(2, t, 29), 3) << "no keys added";
}

TEST_F(TrackerKeys, SolvedPointsComeFromTheFrameOrTheStoredPosition) {
    // The sevens show whether the call writes to p at all; with field 21 still unset it must not.
    Vector p = {7, 7, 7};
    EXPECT_EQ(scene.GetPointWorldPos(t, 0, p), 0);
    EXPECT_EQ(p.x, 7) << "untouched";
    // With 2 in this field the position is read per frame from field 31. An element with state 0
    // still hands over its coordinates and returns 0.
    SetI(21, 2);
    const TrackerPathPoint none = {0, 1, 2, 3};
    scene.Set(DT_INDIV, &none, sizeof none, 2, t, 31, 4);
    EXPECT_EQ(scene.GetPointWorldPos(t, 4, p), 0);
    EXPECT_EQ(p.y, 2);
    EXPECT_EQ(scene.GetPointWorldPos(t, 40, p), 0);
    EXPECT_EQ(p.x, 0) << "past the end of the path";
    // With 1 the single position in field 20 serves whatever frame is asked for.
    SetI(21, 1);
    const double at[3] = {1, 2, 3};
    scene.Set(DT_VEC, at, sizeof at, 2, t, 20);
    EXPECT_EQ(scene.GetPointWorldPos(t, 4, p), 1);
    EXPECT_EQ(p.z, 3) << "a camera's point as stored";
}

// A hand-animated stretch over frames 10 to 19 between tracked frames 9 and 20.
TEST_F(TrackerKeys, HandAnimatedStretchesFollowTheirAnchorsAndKeys) {
    Bins(1, {0 | kOn});
    // Forward, these bins switch hand animation on at 10 and off at 20, so frames 9 and 20 are the
    // neighbours that anchor the curve.
    Bins(79, {10 | kOn, 20});
    scene.SetTrackerHistory(t, 9, 7, {0.1, 0.2}, 0, 1);
    scene.SetTrackerHistory(t, 20, 7, {0.21, 0.31}, 0, 1);
    // Frame 20 is the first one after the stretch, and the call must still fill the stretch before
    // it. The anchors are 11 frames apart and 0.11 apart in u, so each frame adds 0.01: frame 14
    // gets 0.15.
    scene.TrackerHandInterp(t, 20, 0);
    for (int f = 10; f < 20; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(History(f).status, 7);
        EXPECT_NEAR(History(f).u, 0.1 + 0.01 * (f - 9), 1e-6);
        EXPECT_NEAR(History(f).v, 0.2 + 0.01 * (f - 9), 1e-6);
    }
    EXPECT_EQ(History(20).status, 7) << "the anchor is not rewritten";
    // A key inside the stretch adds a control point and is written as a key; a disabled frame is
    // written empty without breaking the curve.
    Bins(1, {0 | kOn, 12, 13 | kOn});
    // Setting the key redraws the whole stretch without a separate call to TrackerHandInterp. The
    // curve now climbs from 0.1 at frame 9 to 0.5 at 15 and falls to 0.21 at 20.
    scene.SetTrackerKey(t, 15, {0.5, 0.5}, 1);
    EXPECT_EQ(History(15).status, 15);
    EXPECT_FLOAT_EQ(History(15).u, 0.5f);
    EXPECT_EQ(History(12).status, 1);
    EXPECT_EQ(History(12).u, 0);
    EXPECT_GT(History(14).u, History(13).u);
    EXPECT_GT(History(16).u, History(17).u) << "the curve turns back after the key";
}

TEST_F(TrackerKeys, BackwardStretchesAndLoneKeys) {
    SetI(9, 1);
    Bins(1, {99 | kOn});
    // Read backward, the bin at 20 covers 11 to 20 and the bin at 10 the frames up to 10, which
    // are off.
    Bins(79, {10, 20 | kOn});
    scene.SetTrackerKey(t, 14, {0.3, -0.2}, 1);
    for (int f : {11, 14, 20}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(History(f).status, f == 14 ? 15 : 7);
        EXPECT_FLOAT_EQ(History(f).u, 0.3f) << "one control point holds the stretch";
    }
    EXPECT_EQ(History(10).status, 0) << "the stretch is 11 to 20";
    EXPECT_EQ(History(21).status, 0);
}

TEST_F(TrackerKeys, StretchesWithNothingToFollowAreLost) {
    // No key and no tracked neighbour exists, so there is no control point: enabled frames are
    // written as lost (3) and the disabled frame 14 as 1, each with a zero position.
    Bins(1, {0 | kOn, 14, 15 | kOn});
    Bins(79, {10 | kOn, 20});
    scene.TrackerHandInterp(t, 12, 0);
    for (int f = 10; f < 20; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(History(f).status, f == 14 ? 1 : 3);
        EXPECT_EQ(History(f).u, 0);
        EXPECT_EQ(History(f).v, 0);
    }
}

TEST_F(TrackerKeys, StretchesEndWithTheShot) {
    // In both cases the stretch runs on towards the largest frame a bin can name. The writing has
    // to stop at the shot's last frame, 99, or the history would grow by some two billion records.
    const struct {
        const char* name;
        int backward;
        std::vector<uint32_t> bins;
        int firstWritten;
    } kCases[] = {
        {"forward up to the last frame a bin can name", 0, {10 | kOn, 0x7FFFFFFF}, 10},
        {"backward from the last frame a bin can name", 1, {10, 0x7FFFFFFF | kOn}, 11},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Drops the history and the bins of the case before, since both would otherwise leak into
        // this one.
        scene.Delete(scene.GetCount(2, t, 3), 2, t, 3, 0);
        scene.Delete(scene.GetCount(2, t, 79), 2, t, 79, 0);
        SetI(9, c.backward);
        Bins(1, {c.backward ? 99 | kOn : 0 | kOn});
        Bins(79, c.bins);
        scene.SetTrackerHistory(t, 9, 7, {0.1, 0.2}, 0, 1);
        scene.TrackerHandInterp(t, 50, 0);
        // This frame lies inside the stretch but far outside the shot, and must not extend the
        // history either.
        scene.TrackerHandInterp(t, 0x7FFFFFFE, 1);
        EXPECT_EQ(scene.GetCount(2, t, 3), 100) << "the shot's frames 0 to 99";
        for (int f : {c.firstWritten, 50, 99}) {
            SCOPED_TRACE(f);
            EXPECT_EQ(History(f).status, 7);
            EXPECT_FLOAT_EQ(History(f).u, 0.1f) << "held at the one anchor";
        }
        // Going forward, the frame before the stretch is 9, the anchor with status 7. Going
        // backward it is 10, which is off and was never tracked.
        EXPECT_EQ(History(c.firstWritten - 1).status, c.backward ? 0 : 7);
    }
}

// A phase over arrays: the per-frame path of one tracker on a shot covering frames 0 to 30.
class ArrayPhase : public LeafPhase {
  public:
    int GetShotStart(ShInt) override { return 0; }
    int GetShotEnd(ShInt) override { return 30; }
    ShInt GetTrackerShot(TkInt) override { return 0; }
    int GetTrackerIndividualPathLength(TkInt) override { return static_cast<int>(path.size()); }
    int GetTrackerIndividualPath(TkInt, int frame, Vector* p) override {
        *p = path[frame].p;
        return path[frame].state;
    }
    void SetTrackerIndividualPath(TkInt, int frame, const Vector& p, int state) override {
        path[frame] = {p, state};
    }

    struct Element {
        Vector p;
        int state;
    };
    // The path has 40 elements while the shot ends at 30, so the elements from 31 on show any
    // write past the shot. The overrides answer from the array, and the base gets a null pointer.
    ArrayPhase() : LeafPhase(nullptr), path(40, Element{Vector{9, 9, 9}, 0}) {}

    std::vector<Element> path;
};

TEST(Phase, IndividualPathsAreFilledBetweenAndHeldOutsideSolvedFrames) {
    ArrayPhase phase;
    // State 2 marks a solved frame. The other frames of the shot get state 1 and a straight line
    // between the two, or the nearer one's position outside them: frame 15 has s = 0.5, so x = 6
    // and z = -2.
    phase.path[10] = {{1, 2, 3}, 2};
    phase.path[20] = {{11, 2, -7}, 2};
    phase.CalcTrackerIndividualPath(0);
    for (int f = 0; f <= 30; ++f) {
        SCOPED_TRACE(f);
        const double s = f <= 10 ? 0 : f >= 20 ? 1 : (f - 10) / 10.0;
        EXPECT_EQ(phase.path[f].state, f == 10 || f == 20 ? 2 : 1);
        EXPECT_NEAR(phase.path[f].p.x, 1 + 10 * s, 1e-12);
        EXPECT_NEAR(phase.path[f].p.z, 3 - 10 * s, 1e-12);
    }
    EXPECT_EQ(phase.path[31].state, 0) << "past the shot";
    // With no solved frame there is nothing to hold or blend, and the path must stay as it was.
    ArrayPhase empty;
    empty.CalcTrackerIndividualPath(0);
    EXPECT_EQ(empty.path[5].state, 0);
}

}  // namespace
