/*
 * Checks how the two frames that start a solve are chosen: the measure of motion between two
 * frames, the walk from one frame to a partner, and the selection that stores its pair in the
 * scene. Tests that need motion set poses and points on a SeedShot, call Observe to turn them into
 * tracker observations, and edit weights or hold frames only after that. Results are read both
 * from the out-parameters and from fields 22 and 23 of the object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/seeding/CrossPredictCache.h"
#include "SeedShot.h"

namespace {

// A 360VR camera over ten frames seeing eight points all round it; frame 1 turns, frame 2 moves.
struct VRShot : SeedShot {
    VRShot() : SeedShot(10, 8, kSolveAuto) {
        lens().is360VR = 1;
        // Steps of 0.8 rad carry the points from 0 to 5.6 rad, most of a full circle of 6.28, so
        // some lie behind the camera.
        for (int i = 0; i < 8; ++i)
            points.push_back({4 * std::cos(0.8 * i), 1.5 * std::sin(1.3 * i), 4 * std::sin(0.8 * i) - 0.5});
        rot[1] = Pan(0.9) *
                 Rot3{{{1, 0, 0}, {0, std::cos(0.3), -std::sin(0.3)}, {0, std::sin(0.3), std::cos(0.3)}}};
        centre[2] = {1.0, 0.2, -0.3};
        // Comes last, since the observations are made from the points, rotations and centres set
        // above.
        Observe(true);
    }
    double Predict(int a, int b, int* shared) { return run->VRCrossPredict(0, a, b, &cache, shared); }
    CrossPredictCache cache;
};

TEST(VRCrossPredict, RotationAloneLeavesNothingAndParallaxDoes) {
    VRShot shot;
    int shared = -1;
    EXPECT_NEAR(shot.Predict(0, 0, &shared), 0, 1e-7) << "a frame against itself";
    EXPECT_EQ(shared, 8);
    // One rotation explains every changed direction here, so only rounding is left; the move at
    // frame 2 shifts near points more than far ones, which no rotation can absorb.
    EXPECT_NEAR(shot.Predict(0, 1, &shared), 0, 1e-6) << "a turn without a move";
    EXPECT_GT(shot.Predict(0, 2, &shared), 0.01) << "a move";
}

TEST(VRCrossPredict, CountsOnlyTrackersSeenAtBothFrames) {
    const struct {
        const char* name;
        // Of eight trackers, hiding 4 leaves 4 shared with frame 0, the fewest that give a
        // measure; hiding 5 leaves 3 and the result -4.
        int hidden;  // trackers without weight at frame 2
        float weight;
        // A negative value is a refusal code and must match exactly; 0 stands for any positive
        // measure.
        double result;
        int shared;
    } kCases[] = {
        {"four shared: the divisor is 1", 4, 0, 0, 4},
        {"three shared: too few, though a rotation would fit", 5, 0, -4, 3},
        {"weights that are not numbers do not count", 5, std::numeric_limits<float>::quiet_NaN(), -4, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        VRShot shot;
        // A trace holds x, y and weight for each frame in turn, so 3 * 2 + 2 is the weight at
        // frame 2.
        for (int i = 0; i < c.hidden; ++i) shot.tracker(i).obs[3 * 2 + 2] = c.weight;
        int shared = -1;
        const double m = shot.Predict(0, 2, &shared);
        EXPECT_EQ(shared, c.shared);
        if (c.result < 0)
            EXPECT_EQ(m, c.result);
        else
            EXPECT_GT(m, 0);
    }
    // An object without trackers gives -1, not the -4 of too few shared ones, and the count is
    // still written.
    VRShot empty;
    empty.cam().points.clear();
    int shared = -1;
    EXPECT_EQ(empty.Predict(0, 1, &shared), -1);
    EXPECT_EQ(shared, 0);
}

TEST(AutoFrameSelect, GivenFramesComeBackClampedAndUnwritten) {
    const struct {
        const char* name;
        // In a shot of frames 0 to 9, 55 and -4 come back as 0 and 9: in order as well as in
        // range, where clamping each alone would give 9 and 0.
        int start, end, wantStart, wantEnd;
    } kCases[] = {
        {"inside the shot", 3, 7, 3, 7},
        {"not frames of the object", 55, -4, 0, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SeedShot shot(10, 20, kSolveAuto, 0.01, [&](SolverScene& s) {
            // Zeros in fields 20 and 21 turn off the automatic choice, so the frames in 22 and 23
            // are used as given.
            s.SetI(3, 0, 20, 0);
            s.SetI(3, 0, 21, 0);
            s.SetI(3, 0, 22, c.start);
            s.SetI(3, 0, 23, c.end);
        });
        int start = -1, end = -1;
        EXPECT_TRUE(shot.run->AutoFrameSelect(0, start, end));
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(end, c.wantEnd);
        // The scene keeps even the values outside the shot; only the out-parameters are corrected.
        EXPECT_EQ(shot.s.app.GetI(3, 0, 22), c.start);
        EXPECT_EQ(shot.s.app.GetI(3, 0, 23), c.end);
    }
}

TEST(AutoFrameSelect, MovingCameraGetsAPairPastTheThresholdAndStoresIt) {
    SeedShot shot(100, 40, kSolveAuto, 0.02);
    MovingPath(shot, 40);
    shot.Observe();
    int start = -1, end = -1;
    ASSERT_TRUE(shot.run->AutoFrameSelect(0, start, end));
    EXPECT_LT(start, end);
    EXPECT_EQ(shot.s.app.GetI(3, 0, 22), start);
    EXPECT_EQ(shot.s.app.GetI(3, 0, 23), end);
    // The partner is the first frame past the threshold: the walk stopped there.
    CrossPredictCache cache;
    // The second argument is the direction of the walk: 1 goes forward from the start frame, -1
    // goes back from the end frame.
    int other = -1, count = 0;
    ASSERT_EQ(shot.run->DetermineOtherFrame(0, 1, 7, 0.02, nullptr, cache, start, other, count), 1);
    EXPECT_EQ(other, end);
    EXPECT_GE(count, 4);
    // Walking back need not return to the chosen start, so the test asks only for an earlier
    // frame.
    ASSERT_EQ(shot.run->DetermineOtherFrame(0, -1, 7, 0.02, nullptr, cache, end, other, count), 1);
    EXPECT_LT(other, end);
}

TEST(AutoFrameSelect, PairsSharingThreeTrackersOrFewerAreNeverChosen) {
    for (int mode : {kSolveAuto, kSolveTripod}) {
        SCOPED_TRACE(mode);
        // With a threshold of 0 the amount of motion is no obstacle, which leaves the three
        // trackers as the ground for refusal.
        SeedShot shot(10, 3, mode, 0);
        MovingPath(shot, 3);
        shot.Observe();
        const int storedStart = shot.s.app.GetI(3, 0, 22), storedEnd = shot.s.app.GetI(3, 0, 23);
        int start = -1, end = -1;
        EXPECT_FALSE(shot.run->AutoFrameSelect(0, start, end));
        EXPECT_EQ(shot.s.app.GetI(3, 0, 22), storedStart) << "nothing stored";
        EXPECT_EQ(shot.s.app.GetI(3, 0, 23), storedEnd);
    }
}

TEST(DetermineOtherFrame, TripodTakesTheBestFrameWithItsOwnCount) {
    // A pan: nothing passes a huge threshold; coverage thins out towards the end of the shot.
    SeedShot shot(10, 12, kSolveTripod);
    // The pan grows with the square of the frame, from 0.02 rad at frame 1 to 1.62 rad at frame 9.
    for (int f = 0; f < 10; ++f) shot.rot[f] = Pan(0.02 * f * f);
    for (int i = 0; i < 12; ++i) shot.points.push_back({std::sin(1.1 * i), 0.3 * std::cos(2.1 * i), -3});
    shot.Observe(false, true);
    // Half the trackers lose the last frame, so a count left over from the end of the walk would
    // differ from that of a better covered frame.
    for (int i = 0; i < 6; ++i) shot.tracker(i).obs[3 * 9 + 2] = 0;
    CrossPredictCache cache;
    int other = -1, count = 0;
    ASSERT_EQ(shot.run->DetermineOtherFrame(0, 1, 7, 1e9, nullptr, cache, 0, other, count), 1);
    ASSERT_GE(other, 1);
    int shared = 0;
    // Recounts the trackers with weight at both frames, because the count must belong to the
    // returned frame and not to the last one examined.
    for (auto& t : shot.cam().points) shared += t->Weight(0) != 0 && t->Weight(other) != 0;
    EXPECT_EQ(count, shared);

    SeedShot moving(10, 12, kSolveAuto);
    MovingPath(moving, 12);
    moving.Observe();
    EXPECT_EQ(moving.run->DetermineOtherFrame(0, 1, 7, 1e9, nullptr, cache, 0, other, count), 0)
        << "only a tripod falls back on the best frame";
    // The count still held the tripod's result before this call, so a failed walk must reset it.
    EXPECT_EQ(count, 0);
}

TEST(AutoFrameSelect, LittlePerspectiveFallsBackWithinLimits) {
    const struct {
        const char* name;
        int trackers;
        int holdFrom;  // first hold frame, -1 none
        bool found;
        int end;
    } kCases[] = {
        {"enough trackers: the end stays below frame 120", 20, -1, true, 119},
        {"the end stops before a hold region", 20, 50, true, 49},
        {"fewer than twelve shared trackers", 11, -1, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // No pair can reach a threshold of 1e9, so a pair found here comes from the fallback.
        SeedShot shot(150, c.trackers, kSolveAuto, 1e9);
        MovingPath(shot, c.trackers);
        for (auto& p : shot.points) p.z -= 1000;  // far away: hardly any perspective
        shot.Observe();
        if (c.holdFrom >= 0) {
            shot.cam().holdFrame.assign(150, 0);
            // Flags ten frames from holdFrom; with 50 the hold covers 50 to 59 and the end may be
            // 49 at the latest.
            for (int f = c.holdFrom; f < c.holdFrom + 10; ++f) shot.cam().holdFrame[f] = 1;
        }
        int start = -1, end = -1;
        ASSERT_EQ(shot.run->AutoFrameSelect(0, start, end), c.found);
        if (!c.found) continue;
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(shot.s.app.GetI(3, 0, 23), c.end);
        EXPECT_TRUE(shot.Said(std::string(shot.cam().name.Text()) +
                              ": Little perspective in shot but proceeding anyway. See FAQs"));
    }
}

}  // namespace
