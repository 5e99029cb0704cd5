/*
 * Checks what happens once a solve has ended: the summary texts, the canary error, the selection
 * of trackers and the optional steps such as textures, lights and flexes. The first two tests call
 * the text helpers directly. The others build a scene, make a Crank with Run, adjust its state by
 * hand in place of a real solve and call PostSolve. Its effects are then read from the messages,
 * the calls kept by the recording phase, or the scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/SolveSummary.h"
#include "Mave/Main/solver/SolverRate.h"
#include "RecordingPhase.h"
#include "SolverScene.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

namespace {

using Lines = std::vector<std::string>;

// The unit follows the size of the value: 3725.5 is 3600 + 2 * 60 + 5.5, hence 1:02:05.5, and
// exactly 60 already uses the minutes form. Seconds have one decimal, so 12.34 gives 12.3.
TEST(SolveSummary, DurationTexts) {
    const struct {
        double seconds;
        const char* text;
    } kCases[] = {
        {75.3, "1:15.3 min:sec"}, {3725.5, "1:02:05.5 hr:min:sec"}, {12.34, "12.3 sec"},
        {0, "0.0 sec"},           {60, "1:00.0 min:sec"},
    };
    for (const auto& c : kCases) EXPECT_EQ(SolveDurationText(c.seconds), c.text) << c.seconds;
}

// The count is of frames, not of runs, and the bias is added to the printed numbers only: frames
// 2, 3, 4 and 8 with bias 1 give 3-5 and 9, count 4. A run that reaches the last frame must still
// be closed, as in 100-109.
TEST(SolveSummary, UnsolvedFramesAsRunsWithTheBias) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    const struct {
        std::vector<int> unsolved;
        int bias;
        int count;
        const char* list;
    } kCases[] = {
        {{2, 3, 4, 8}, 1, 4, "3-5, 9"},
        {{}, 0, 0, ""},
        {{0, 9}, 0, 2, "0, 9"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 100, 10, "100-109"},
    };
    for (const auto& c : kCases) {
        // The cases share one camera, so each must first undo the frames cleared by the one
        // before.
        cam.frameActive.assign(cam.nFrames, 1);
        for (int k : c.unsolved) cam.frameActive[k] = 0;
        // Starts at a value no case expects, so a count left unwritten shows even where 0 is
        // wanted.
        int count = -1;
        EXPECT_EQ(UnsolvedFrameList(cam, c.bias, &count), c.list);
        EXPECT_EQ(count, c.count);
    }
}

// A solved scene with the default preferences (selection after solving on), a camera with four
// trackers and a moving object with two; the run writes through a recording phase.
class PostSolve : public prefs_test::DefaultPrefsTest {
  protected:
    // The preferences are set up by the base class before the scene is filled. Camera 0 is made
    // the active object, which decides whose trackers may be selected.
    void SetUp() override {
        DefaultPrefsTest::SetUp();
        for (int i = 0; i < 4; ++i) s.AddTracker(0, kEveryFrame, 0.1 * i);
        object = s.AddObject();
        for (int i = 0; i < 2; ++i) s.AddTracker(object, kEveryFrame, -0.1 * i);
        s.app.SetActiveObject(0, 1);
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
    }
    // Makes a new Crank over the recording phase and marks every frame as solved, so a test sees
    // unsolved frames only where it clears them. A second call replaces the earlier Crank, and
    // references into that one are then dangling.
    Crank& Run() {
        run = std::make_unique<Crank>(&phase, &s.stop);
        for (auto& o : run->objects) o->frameActive.assign(o->nFrames, 1);
        return *run;
    }
    // Matches the start of a message only, so a test can leave out the parts that vary, such as
    // the time after "Finished solving".
    bool Said(const std::string& prefix) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.compare(0, prefix.size(), prefix) == 0; });
    }
    void SetPref(int id, int value) {
        // A failed ASSERT returns from this helper only; the calling test goes on with the old
        // preference.
        ASSERT_EQ(wfpresets->OpenEdit(), 1);
        prefs->intSetI(value, id);
        prefs->Accept("select after solving");
    }

    // The order of these members matters: phase takes the address of s.app, and run points to both
    // phase and s.stop. Members are destroyed in reverse, so run goes first.
    SolverScene s;
    RecordingPhase phase{&s.app};
    std::unique_ptr<Crank> run;
    Pint object = -1;
    Lines messages;
};

TEST_F(PostSolve, SummaryGivesTheTimeErrorsAndUnsolvedFrames) {
    Crank& r = Run();
    // Starting the clock now makes the elapsed time print as 0.0 sec.
    r.startClock = SolverClock();
    phase.SetSolverSceneError(0, 0.123456);
    // Only the moving object loses frames, so the camera's line must come without the asterisks.
    for (int k : {2, 3, 4, 8}) r.objects[object]->frameActive[k] = 0;
    r.PostSolve();
    // The summary prints frame numbers with the shot's bias, so the expected list is built with
    // the same shift.
    const int bias = s.app.GetShotEffBiasFrame(0);
    const std::string list =
        std::to_string(2 + bias) + "-" + std::to_string(4 + bias) + ", " + std::to_string(8 + bias);
    EXPECT_TRUE(Said("Finished solving, 0.0 sec."));
    EXPECT_TRUE(Said("Camera01: 0.1235 hpix; "));
    EXPECT_FALSE(Said("Camera01: ***"));
    EXPECT_TRUE(Said(r.objects[object]->name.Text() + std::string(": *** 4 UNSOLVED FRAMES: ") + list));
    EXPECT_FALSE(Said("Updated ")) << "no zero-weighted tracker, no canary line";
    EXPECT_TRUE(phase.Calls("select").empty()) << "nothing to select";
}

TEST_F(PostSolve, ZeroWeightedTrackersGiveTheCanaryError) {
    Crank& r = Run();
    // The low 32 bits of the packed size hold the width.
    const int width = static_cast<int>(s.app.GetShotDim(0) & 0xffffffff);
    // One tracker comes from the camera and one from the moving object; the count of 2 shows that
    // both objects are searched.
    const int a = r.objects[0]->points[0]->tracker, b = r.objects[object]->points[1]->tracker;
    for (int t : {a, b}) s.SetI(2, t, kTrkZeroWeighted, 1);
    r.PostSolve();
    // The canary is the RMS of the re-solved trackers' errors, in hpix.
    const double ea = s.app.GetD(2, a, kTrkSolveError) * 0.5 * width;
    // Stored errors are in units of half the image width: 0.001 on an image 1920 wide would be
    // 0.96 hpix.
    const double eb = s.app.GetD(2, b, kTrkSolveError) * 0.5 * width;
    char line[96];
    snprintf(line, sizeof line, "Updated 2 zero-weighted trackers, canary error %.3f hpix.",
             std::sqrt((ea * ea + eb * eb) / 2));
    EXPECT_TRUE(Said(line)) << line;
}

TEST_F(PostSolve, TrackersOfTheActiveObjectAreSelected) {
    Crank& r = Run();
    const int far = r.objects[0]->points[0]->tracker, dropped = r.objects[0]->points[1]->tracker;
    const int otherObject = r.objects[object]->points[0]->tracker;
    // The second made-Far tracker belongs to the moving object, which is not active. It is neither
    // selected nor counted, so the message says 1 although the list holds two.
    r.madeFarTrackers = {far, otherObject};
    r.droppedTrackers = {dropped};
    r.PostSolve();
    EXPECT_EQ(phase.Calls("select"),
              (Lines{"select " + std::to_string(far) + " 1", "select " + std::to_string(dropped) + " 1"}));
    EXPECT_EQ(phase.Calls("clear selection").size(), 1u);
    EXPECT_TRUE(Said("Selected 1 made-Far, 0 made-ZWT, and 1 unsolved trackers."));
}

TEST_F(PostSolve, ACancelledSolveSelectsTheRecentlyAddedTrackers) {
    Crank& r = Run();
    ObjTrace& cam = *r.objects[0];
    // newPoints only borrows these pointers; the points stay owned by the camera.
    for (int i = 0; i < 4; ++i) cam.newPoints.push_back(cam.points[i].get());
    r.madeFarTrackers = {cam.points[0]->tracker};
    // The Crank was given the address of the stop word, so a value written after Run is still
    // seen. Being stopped makes the new trackers replace the made-Far one in the selection.
    s.stop = 2;
    r.PostSolve();
    EXPECT_EQ(phase.Calls("select").size(), 4u);
    EXPECT_TRUE(Said("Selected 4 recently-added trackers."));
    EXPECT_FALSE(Said("Selected 1 made-Far"));
    EXPECT_TRUE(Said("Finished solving")) << "the summary still comes";
}

TEST_F(PostSolve, WithTheSelectionPreferenceOffNothingIsSelected) {
    SetPref(379, 0);
    Crank& r = Run();
    r.droppedTrackers = {r.objects[0]->points[1]->tracker};
    r.PostSolve();
    // Not even the existing selection is cleared.
    EXPECT_TRUE(phase.calls.empty());
    EXPECT_FALSE(Said("Selected"));
}

// All steps are switched on in each case, so the camera mode and the stop word alone decide what
// runs. A tripod camera loses only the automatic coordinate system, while a stopped run skips
// every step but the summary.
TEST_F(PostSolve, OptionalStepsFollowTheirSwitchesAndTheStopWord) {
    const struct {
        const char* name;
        int cameraMode;
        int stop;
        bool coordinates;
    } kCases[] = {
        {"auto camera", kSolveAuto, 0, true},
        {"tripod camera", kSolveTripod, 0, false},
        {"stopped", kSolveAuto, 2, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The scene and the message list are shared by the cases, so old messages would satisfy
        // the checks of the next one.
        messages.clear();
        s.app.autoCoordinateSystem = 1;
        s.Mode(0, c.cameraMode);
        s.Mode(object, kSolveMocap);
        const int texturesOn = 1;
        s.app.Set(DT_INT, &texturesOn, 4, 0, 62);
        s.app.Sprout(6, 0);
        s.SetI(6, 0, 6, 2);   // a locked light
        s.app.Sprout(11, 0);  // a flex
        Crank& r = Run();
        s.stop = c.stop;
        r.PostSolve();
        EXPECT_EQ(Said("Camera01: auto-assigning a coordinate system."), c.coordinates);
        EXPECT_EQ(Said("Solving 1 objects with individual trackers\n"), c.stop == 0);
        EXPECT_EQ(Said("RMS error of -1.000 hpix on individual trackers\n"), c.stop == 0)
            << "no linked trackers to triangulate";
        EXPECT_EQ(Said("Updating 1 locked lights."), c.stop == 0);
        EXPECT_EQ(Said("*** Light 0: its tracker pairs do not place it; it is left where it was."),
                  c.stop == 0)
            << "the light lists no pairs";
        EXPECT_EQ(Said("Solving 1 flexes."), c.stop == 0);
        EXPECT_EQ(Said(": RMS error of 0.000 hpix\n"), c.stop == 0);
        EXPECT_EQ(Said("Recomputing textures..."), c.stop == 0);
        EXPECT_EQ(Said("Texture recomputation completed."), c.stop == 0);
        EXPECT_TRUE(Said("Finished solving"));
    }
}

TEST_F(PostSolve, LockedLightsMoveToWhereTheirPairsMeet) {
    // Each pair of trackers defines a line, and the light belongs where its lines cross. From (3,
    // 2.4, -5) to (6, 3, -5), y falls to 2 at x = 1; from (1, 1, -5.5) to (1, 5, -3.5), z is -5 at
    // y = 2. Both pass through (1, 2, -5).
    const Vector meet{1, 2, -5}, kept{9, 9, 9};
    auto solved = [&](const Vector& p) {
        const TkInt t = s.app.NewTracker(0);
        const int state = 1;
        s.app.Set(DT_INT, &state, 4, 2, t, 21);
        s.app.Set(DT_VEC, &p, sizeof p, 2, t, 20);
        return t;
    };
    const int firsts[] = {solved({3, 2.4, -5}), solved({1, 1, -5.5})};
    const int seconds[] = {solved({6, 3, -5}), solved({1, 5, -3.5})};
    const int none = -1;
    for (int l = 0; l < 3; ++l) {
        s.app.Sprout(6, l);
        s.SetI(6, l, 6, l == 2 ? 0 : 2);  // lights 0 and 1 locked
        s.app.Set(DT_VEC, &kept, sizeof kept, 6, l, 2);
        MakeList(&s.app, DT_INT, &none, 4, 6, l, 3);
        MakeList(&s.app, DT_INT, &none, 4, 6, l, 4);
        // Light 2 gets the same two pairs as light 0, so it stays put only because it is not
        // locked.
        for (int i = 0; i < (l == 1 ? 1 : 2); ++i) {  // light 1: one pair, too few
            s.app.Set(DT_INT, &firsts[i], 4, 6, l, 3, i);
            s.app.Set(DT_INT, &seconds[i], 4, 6, l, 4, i);
        }
    }
    Run().PostSolve();
    EXPECT_TRUE(Said("Updating 2 locked lights."));
    EXPECT_TRUE(Said("*** Light 1: its tracker pairs do not place it; it is left where it was."));
    EXPECT_FALSE(Said("*** Light 0"));
    const struct {
        int light;
        Vector position;
    } kCases[] = {{0, meet}, {1, kept}, {2, kept}};
    for (const auto& c : kCases) {
        // Zero is none of the expected positions, so a read that delivers nothing fails the test.
        Vector p{0, 0, 0};
        ReadDatum(&s.app, 6, c.light, 2, &p, sizeof p);
        EXPECT_NEAR(p.x, c.position.x, 1e-9) << c.light;
        EXPECT_NEAR(p.y, c.position.y, 1e-9) << c.light;
        EXPECT_NEAR(p.z, c.position.z, 1e-9) << c.light;
    }
}

}  // namespace
