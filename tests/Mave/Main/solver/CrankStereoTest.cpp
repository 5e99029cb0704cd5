/*
 * Checks how a Crank pairs the two eyes of a stereo rig and reads the rig's constraints. The
 * constructor links the left and right objects and lenses to each other; the shot's rig fields
 * then show up on the left lens as per-frame channel values, weights and hold spans. The last test
 * goes further and calls CheckWorldScale on hand-set poses, where the eye distance determines the
 * world size of both eyes.
 */
#include <gtest/gtest.h>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// Camera 0 on the left-eye shot 0, camera 1 on the right-eye shot 1, each with a tracker.
struct StereoScene : SolverScene {
    StereoScene() {
        right = AddRightEye();
        AddTracker(0, kEveryFrame);
        AddTracker(right, kEveryFrame);
    }
    // Writes one lock word per frame from frame 0 of the left-eye shot. Frames beyond the list are
    // not written, so five words leave frames 5 to 9 without holds.
    void LockWords(std::initializer_list<int> words) {
        int f = 0;
        for (int w : words) {
            app.Set(DT_INT, &w, 4, 1, 0, 102, f);
            ++f;
        }
    }
    Pint right = 1;
};

TEST(CrankStereo, EyesKnowEachOtherAndAnUnconstrainedRigReadsNothing) {
    StereoScene s;
    s.SetI(1, 0, 83, 2);
    // Five more observations give the right eye 15 against the left eye's 10, so the densities
    // differ: 10/100 = 0.1 and 15/100 = 0.15.
    s.AddTracker(s.right, {0, 1, 2, 3, 4});
    Crank run(&s.phase, &s.stop);
    ASSERT_EQ(run.nLenses, 2);
    const LensTrace& left = *run.lenses[0];
    const LensTrace& right = *run.lenses[1];
    EXPECT_EQ(run.objects[0]->stereoMode, 1);
    EXPECT_EQ(run.objects[1]->stereoMode, 2);
    EXPECT_EQ(run.objects[0]->otherStereo, 1);
    EXPECT_EQ(left.stereoSide, 1);
    EXPECT_EQ(left.otherEyeLens, 1);
    EXPECT_EQ(right.stereoSide, 2);
    EXPECT_EQ(right.otherEyeLens, 0);
    EXPECT_EQ(left.dominance, 2);
    // The dominance set on the left-eye shot is stored on the left lens; the right lens keeps -1.
    EXPECT_EQ(right.dominance, -1);
    EXPECT_EQ(left.stereoObjs, std::vector<int>{0});
    EXPECT_EQ(left.stereoPartners, std::vector<int>{1});
    EXPECT_EQ(left.stereoConstraints, 0);
    EXPECT_EQ(left.chanMode[0], 0);
    EXPECT_TRUE(left.chanValue[0].empty());
    EXPECT_TRUE(left.iodHold.empty());
    // Observation density per lens: observations / frames^2.
    EXPECT_DOUBLE_EQ(left.fovLockScale, 0.1);
    EXPECT_DOUBLE_EQ(right.fovLockScale, 0.15);
}

TEST(CrankStereo, HeldRigChannelsMakeSpansAndTheInterocularDistance) {
    StereoScene s;
    s.SetI(1, 0, 84, 3);  // distance held
    s.SetI(1, 0, 87, 2);  // vergence solved
    s.SetD(3, 0, 50, 80);
    // Bit 64 holds the distance on frames 0, 1 and 3, which gives the half-open spans [0, 2) and
    // [3, 4). Bit 128 holds the vergence on frame 4 alone. stereoLockAll is the OR of the words.
    s.LockWords({64 | 1, 64 | 1, 0, 64, 128});
    KeyAccessor(1, &s.app, 1, 0, 90).DeleteKeys(0, 8, 0);
    s.Keyed(1, 0, 90, 0, 0.06);
    s.Keyed(1, 0, 90, 1, 0.065);
    // Frame 3 has bit 64 but not bit 1, so this larger 0.2 does not enter iodValue, and 0.065 from
    // frame 1 wins.
    s.Keyed(1, 0, 90, 3, 0.2);
    Crank run(&s.phase, &s.stop);
    const LensTrace& left = *run.lenses[0];
    EXPECT_EQ(left.stereoConstraints, 1);
    EXPECT_NEAR(left.identiWeight, 10, 1e-9);
    EXPECT_EQ(left.stereoLockAll, 64 | 128 | 1);
    ASSERT_EQ(left.iodSpans.size(), 2u);
    EXPECT_EQ(left.iodSpans[0]->first, 0);
    EXPECT_EQ(left.iodSpans[0]->end, 2);
    EXPECT_EQ(left.iodSpans[1]->first, 3);
    EXPECT_EQ(left.iodSpans[1]->end, 4);
    EXPECT_EQ(left.iodHold, (std::vector<int>{0, 0, -1, 1, -1, -1, -1, -1, -1, -1}));
    ASSERT_EQ(left.vergSpans.size(), 1u);
    EXPECT_EQ(left.vergHold[4], 0);
    EXPECT_EQ(left.chanValue[0].size(), 10u);
    EXPECT_TRUE(left.chanValue[3].empty()) << "a solved channel reads only its weight";
    EXPECT_EQ(left.chanWeight[3].size(), 10u);
    EXPECT_DOUBLE_EQ(left.iodValue, 0.065) << "the largest distance where it is held";
}

TEST(CrankStereo, AStereoCameraMeasuresItsWorldByTheEyeDistance) {
    StereoScene s;
    Crank run(&s.phase, &s.stop);
    ObjTrace& left = *run.objects[0];
    ObjTrace& right = *run.objects[1];
    for (ObjTrace* o : {&left, &right}) {
        // Frame 3 is the one active frame, so the eye offset set there is the whole measurement:
        // 0.5 x 12 = 6.
        o->frameActive[3] = 1;
        o->nActiveFrames = 1;
    }
    right.pos[3] = {0.5, 0, 0};
    right.points[0]->wantFar = 1;
    right.points[0]->active = 1;
    right.points[0]->cur = {0, 0, 3};
    run.CheckWorldScale(0);
    EXPECT_EQ(left.worldSize, 5) << "12 x 0.5 lies nearer 5 than 10";
    EXPECT_EQ(right.worldSize, 5);
    EXPECT_EQ(right.points[0]->cur.z, 5) << "far trackers move with the world size";
    // Called for the right eye itself, the check leaves this 100 standing, although the call for
    // the left eye had set both sizes.
    right.worldSize = 100;
    run.CheckWorldScale(1);
    EXPECT_EQ(right.worldSize, 100) << "the right eye follows the left";
}

}  // namespace
