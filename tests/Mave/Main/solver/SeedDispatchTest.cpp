/*
 * Exercises the seeding step of a solver run: refusing too few flagged trackers, loading an
 * already solved scene for refinement, and recovering a known camera from a flat board. The
 * seeding tests finish the scene first and construct the run from it afterwards; later edits go to
 * the run's own traces. Results are then read from the return value, the traces, the scene's
 * stored values, the collected messages and the stop flag that scene and run share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "SolverScene.h"

namespace {

// The callback captures this, so a SeedScene must stay where it was built; a copy or move would
// leave the callback writing to the old object.
struct SeedScene {
    SeedScene() { s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); }; }
    // Compares whole messages, so the expected text must match to the last space and full stop.
    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    SolverScene s;
    std::vector<std::string> messages;
};

TEST(SeedDispatch, SeedPointsNeedsFourSeedTrackersOnItsFrame) {
    for (const int frames : {1, 10}) {
        SCOPED_TRACE(frames);
        SeedScene scene;
        scene.s.Range(0, 0, frames - 1);
        scene.s.Mode(0, kSolveSeedPoints);
        for (int i = 0; i < 3; ++i) {
            // The three flagged trackers exist on the last frame only, one short of the four
            // needed. With ten frames that is frame 9, which has no following frame to serve as
            // the end frame.
            const TkInt t = scene.s.AddTracker(0, {frames - 1}, 0.1 * i, 0.05 * i);
            scene.s.SetI(2, t, kTrkSeedFlag, 1);
        }
        // This tracker has no seed flag. In the one-frame pass it sits on the seed frame itself,
        // so the reported count of 3 shows that it is left out.
        scene.s.AddTracker(0, {0});
        PassThruPhase phase(&scene.s.app);
        Crank run(&phase, &scene.s.stop);
        EXPECT_EQ(run.PerformSeed(0), 0);
        EXPECT_TRUE(scene.Said("Camera01: Using frame " + std::to_string(frames - 1) + " for seeding"));
        EXPECT_TRUE(scene.Said("Camera01: *** too few points(3) for seed points mode, need 4+ very consistent or "
                               "6+ OK seed points."));
        EXPECT_EQ(scene.s.stop, 1);
        // The end frame is the frame after the seed frame, the one before on the last frame, and the seed
        // frame itself when the object has one frame.
        EXPECT_EQ(scene.s.app.GetI(3, 0, 22), frames - 1);
        EXPECT_EQ(scene.s.app.GetI(3, 0, 23), frames == 1 ? 0 : frames - 2);
        // The second call returns 1 although the first was refused, so this result alone does not
        // prove that a seed was found.
        EXPECT_EQ(run.PerformSeed(0), 1) << "seeded once per run";
    }
}

TEST(SeedDispatch, RefineReadsTheSolvedSceneWithFarTrackersAtTheWorldSize) {
    SeedScene scene;
    scene.s.Mode(0, kSolveRefine);
    const TkInt near = scene.s.AddTracker(0, kEveryFrame);
    const TkInt far = scene.s.AddTracker(0, kEveryFrame);
    const TkInt unsolved = scene.s.AddTracker(0, kEveryFrame);
    PassThruPhase phase(&scene.s.app);
    phase.SetTrackerSolvePos(near, {1, 2, 3}, 1);
    phase.SetTrackerSolvePos(far, {0, 0, 10}, 1);
    scene.s.SetI(2, far, kTrkFar, 1);
    // Frames 8 and 9 hold keys that are not solved.
    for (int f = 0; f < 10; ++f) {
        // The seventh value is 2 on frames 0 to 7 and 1 on the last two. The field of view is
        // stored on all ten frames, yet both active counts below come out as 8.
        phase.SetObjHex(0, f, {0.5, 0, 0, 0, 0, 0, f < 8 ? 2 : 1, 0}, 0);
        phase.SetObjSolveFOV(0, f, 1.0, 2);
    }
    Crank run(&phase, &scene.s.stop);
    ObjTrace& cam = *run.objects[0];
    // Has to be set before seeding, which uses it to place the far tracker: stored at z = 10, it
    // ends at z = 5, while the near one keeps its stored z of 3.
    cam.worldSize = 5;
    ASSERT_EQ(run.PerformFullSeed(0), 1);
    const PtTrace& n = *run.trackerPoints[near];
    const PtTrace& f = *run.trackerPoints[far];
    EXPECT_TRUE(n.active);
    EXPECT_EQ(n.cur.z, 3);
    EXPECT_TRUE(f.active);
    EXPECT_EQ(f.cur.z, 5);
    EXPECT_FALSE(run.trackerPoints[unsolved]->active);
    EXPECT_EQ(cam.nActiveFrames, 8);
    EXPECT_TRUE(cam.frameActive[7] && !cam.frameActive[8]);
    EXPECT_EQ(cam.pos[3].x, 0.5);
    EXPECT_EQ(cam.lens->nFocalActive, 8);
}

// Twelve seed trackers on a flat board in the world's z = 0 plane, seen at frame 0 by a camera above or
// below the board: the seed frame is found from them either way.
TEST(SeedDispatch, SeedPointsOnAFlatBoardSeenFromEitherSide) {
    for (const double height : {10.0, -10.0}) {
        SCOPED_TRACE(height);
        SeedScene scene;
        scene.s.Mode(0, kSolveSeedPoints);
        PassThruPhase phase(&scene.s.app);
        std::vector<TkInt> board;
        for (int i = 0; i < 12; ++i) {
            board.push_back(scene.s.AddTracker(0, {0}));
            scene.s.SetI(2, board.back(), kTrkSeedFlag, 1);
            // A grid of four by three, two units apart: i = 0 gives (-3, -2, 0) and i = 11 gives
            // (3, 2, 0), so the board is centred on the world origin.
            phase.SetTrackerSeedPos(board.back(), {-3 + 2.0 * (i % 4), -2 + 2.0 * (i / 4), 0});
        }
        Crank run(&phase, &scene.s.stop);
        ObjTrace& cam = *run.objects[0];
        LensTrace& lens = *cam.lens;
        lens.lensMode = kLensKnown;
        // The camera looks at the board's centre from (2, −15, height).
        const Vector centre{2, -15, height};
        // With the board centred on the origin, the direction from it to the camera is the
        // camera's back axis. Points in front therefore have a negative c.z, and dividing by -c.z
        // keeps the depth positive.
        const Vector back = vecops::Normalized(centre);
        const Vector side = vecops::Normalized(vecops::Cross({0, 1, 0}, back)), up = vecops::Cross(back, side);
        const Rot3 truth{{{side.x, side.y, side.z}, {up.x, up.y, up.z}, {back.x, back.y, back.z}}};
        const double q = lens.focalScale * lens.focal[0];
        for (TkInt t : board) {
            PtTrace& p = *run.trackerPoints[t];
            const Vector c = truth * (phase.GetTrackerSeedPos(t) - centre);
            // The world origin maps to (0, 0, -|centre|) in camera axes and so lands at image (0,
            // 0). The vertical value is negated and scaled by the aspect, which the seeding has to
            // undo with the same lens.
            p.obs[0] = static_cast<float>(q * c.x / -c.z);
            p.obs[1] = static_cast<float>(-q * lens.aspect * c.y / -c.z);
        }
        ASSERT_EQ(run.PerformSeed(0), 1);
        // The whole rotation is compared, so an answer mirrored to the other side of the board
        // fails even if its image error is small.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(cam.rot[0].m[i][j], truth.m[i][j], 1e-5);
        EXPECT_NEAR(cam.pos[0].x, centre.x, 1e-4);
        EXPECT_NEAR(cam.pos[0].y, centre.y, 1e-4);
        EXPECT_NEAR(cam.pos[0].z, centre.z, 1e-4);
    }
}

TEST(SeedDispatch, DominantEyeOfAStereoPair) {
    SeedScene scene;
    Crank run(&scene.s.phase, &scene.s.stop);
    EXPECT_EQ(run.IsDominant(0), 0) << "not in a pair";
}

}  // namespace
