/*
 * Checks how an element turns the trackers of its object into solver targets for one frame. The
 * fixture puts six trackers on object p, JeoBuild collects those that qualify into a tree, and
 * FetchTrackerData then keeps the ones with a target at the frame and fills the sample arrays.
 * MarkTrackersSolved comes after the fetch, because it writes results back for the trackers that
 * are left. The second test repeats the fetch under a live parent.
 */
#include <gtest/gtest.h>

#include <memory>

#include "HierarchyScene.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

constexpr int kFrame = 2;

// Object p with trackers of every kind the element meets at frame 2.
class HybridTrackers : public ::testing::Test {
  protected:
    void SetUp() override {
        historic = Add(7, {0.1, 0.2, 0.3});
        scene.SetTrackerHistory(historic, kFrame, 7, {0.5, -0.25}, 0.1, 0);
        locked = Add(7, {1, 1, 1});
        scene.Put(locked, kTrkLocked, 1, kTrkTrackerRoot);
        solved3D = Add(0, {4, 5, 6});
        scene.Put(solved3D, kTrkSolvedState, 2, kTrkTrackerRoot);
        const TrackerPathPoint at = {1, 7, 8, 9};
        scene.Set(DT_INDIV, &at, sizeof at, kTrkTrackerRoot, solved3D, kTrkIndividualPath, kFrame);
        // Solved state 2 without a path point at the frame, so it gets a record but loses it in
        // the fetch.
        unsolved3D = Add(0, {2, 2, 2});
        scene.Put(unsolved3D, kTrkSolvedState, 2, kTrkTrackerRoot);
        Add(0, {3, 3, 3});  // neither kind: no record
        // Same locks as the historic tracker but no history, so the fetch has to try tracking it.
        lost = Add(7, {5, 5, 5});
    }
    TkInt Add(int locks, const Vector& seed) {
        const TkInt t = scene.NewTracker(p);
        scene.Put(t, kTrkLockBits, locks, kTrkTrackerRoot);
        scene.Set(DT_VEC, &seed, sizeof seed, kTrkTrackerRoot, t, kTrkSeedPosition);
        scene.SetTrackerEnable(t, 0, 1);
        return t;
    }
    std::unique_ptr<JeoElement> Root() {
        // JeoBuild hands back a raw pointer that the caller owns; the unique_ptr deletes the tree.
        JeoElement* root = nullptr;
        scene.JeoBuild(p, &root);
        return std::unique_ptr<JeoElement>(root);
    }
    // Whether the tracker has been processed (tracked) at the frame.
    bool Processed(TkInt t) {
        QvPoint uv;
        double fom;
        return (scene.GetTrackerHistory(t, kFrame, uv, fom, 1) & 1) != 0;
    }

    HierarchyScene scene;
    const Pint p = scene.objects[0];
    TkInt historic = -1, locked = -1, solved3D = -1, unsolved3D = -1, lost = -1;
};

TEST_F(HybridTrackers, TargetsComeFromHistoryOrSolvedPathAndTrackersWithoutOneAreDropped) {
    const std::unique_ptr<JeoElement> e = Root();
    // Six were added; the one with neither locks nor a solved state gets no record.
    ASSERT_EQ(e->trackers.size(), 5u);
    e->FetchTrackerData(kFrame);
    ASSERT_EQ(e->trackers.size(), 2u);
    ASSERT_EQ(e->sampleCount, 2);
    const JeoElement::HybridTracker& h2 = e->trackers[0];
    EXPECT_EQ(h2.tracker, historic);
    EXPECT_EQ(h2.state, 0);
    // Normalised history becomes pixels: 0.5 gives 1439.5 across and -0.25 gives 404.5 down.
    EXPECT_DOUBLE_EQ(h2.target2D[0], 0.5 * 960 + 959.5);
    EXPECT_DOUBLE_EQ(h2.target2D[1], -0.25 * 540 + 539.5);
    const JeoElement::HybridTracker& h3 = e->trackers[1];
    EXPECT_EQ(h3.tracker, solved3D);
    EXPECT_EQ(h3.state, 2);
    EXPECT_DOUBLE_EQ(h3.target3D[2], 9);
    EXPECT_DOUBLE_EQ(e->samples.x[0], 0.1);
    // Samples hold seed positions: z is the seed's 6, while the target above is the path's 9.
    EXPECT_DOUBLE_EQ(e->samples.z[1], 6);
    EXPECT_EQ(e->trackersTrackedNow, 0);
    EXPECT_FALSE(Processed(locked)) << "a locked tracker is never tracked";
    EXPECT_TRUE(Processed(lost)) << "a tracker without a position was tracked (without footage, in vain)";

    e->MarkTrackersSolved();
    EXPECT_EQ(scene.GetI(kTrkTrackerRoot, historic, kTrkSolvedState), 1);
    EXPECT_DOUBLE_EQ(scene.GetD(kTrkTrackerRoot, historic, kTrkSolvedPosition), 0.1);
    EXPECT_EQ(scene.GetI(kTrkTrackerRoot, solved3D, kTrkSolvedState), 2);
}

TEST_F(HybridTrackers, NothingIsTrackedWhileAnAncestorIsSolvedLive) {
    const Pint top = scene.objects[1];
    scene.Link(top, p);
    scene.Put(top, 272, 1);
    const std::unique_ptr<JeoElement> root = Root();
    JeoElement* e = root->FindObj(p);
    ASSERT_NE(e, nullptr);
    e->FetchTrackerData(kFrame);
    EXPECT_FALSE(Processed(lost));
    EXPECT_EQ(e->trackers.size(), 2u);
    // A parent cycle does not hang the walk up.
    scene.SetParent(top, p);
    // Frame 3 has neither history nor a path point, so the two remaining trackers drop out as
    // well.
    e->FetchTrackerData(kFrame + 1);
    EXPECT_EQ(e->trackers.size(), 0u);
}

}  // namespace
