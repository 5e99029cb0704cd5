/*
 * Sets solver results by hand on a Crank's lens trace, calls WriteLensResults and compares the
 * write calls that a recording phase has logged as text lines. LensScene builds the scene first,
 * and its Run() then creates the Crank and gives every frame a known focal factor. A test changes
 * single frames or terms between Run() and the write, so that each expected line can be worked out
 * by hand. The cases cover field of view by lens mode, the classic distortion terms, advanced
 * coefficient tracks, rolling shutter and the stereo rig.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "RecordingPhase.h"
#include "SolverScene.h"

namespace {

using Lines = std::vector<std::string>;

// Camera 0 on shot 0 over frames first to last with a tracker, its lens in the mode given and every
// solver frame's focal factor active at 1/tan(30 degrees) (a 60-degree field of view).
struct LensScene {
    // The tracker and the lens mode go into the scene here, before Run() builds the Crank from it.
    // Further scene settings must also be made before Run().
    LensScene(int first, int last, int lensMode) {
        s.Range(0, first, last);
        s.AddTracker(0, {first, last});
        s.SetI(3, 0, 11, lensMode);
    }
    // Replaces any earlier Crank, so references taken from a previous run are no longer valid
    // after this call.
    Crank& Run() {
        run = std::make_unique<Crank>(&phase, &s.stop);
        LensTrace& lens = *run->lenses[0];
        lens.focalScale = 1;
        // The field of view is 2 * atan(1 / focal) at a scale of 1, so this factor reads back as
        // 60 degrees, written as 1.047198 radians.
        lens.focal.assign(lens.nFrames, 1 / std::tan(M_PI / 6));
        lens.focalActive.assign(lens.nFrames, 1);
        return *run;
    }
    LensTrace& Lens() { return *run->lenses[0]; }

    // The order of these members matters: the phase points into the scene and the Crank into both.
    // Members are destroyed in reverse order, so the Crank goes first.
    SolverScene s;
    RecordingPhase phase{&s.app};
    std::unique_ptr<Crank> run;
};

TEST(LensResults, FieldOfViewByLensMode) {
    const struct {
        const char* name;
        int lensMode, fieldMode;
        int placeholders;  // 45-degree keys with valid word 0 on frames 0 on
        Lines solvedKeys;
    } kCases[] = {
        {"fixed: placeholders over the shot, then the first active frame (11)",
         kLensFixed,
         0,
         100,
         {"fov 0 11 1.047198 2"}},
        {"fixed on a two-field shot", kLensFixed, 1, 200, {"fov 0 11 1.047198 2"}},
        {"guess as fixed", kLensGuess, 0, 100, {"fov 0 11 1.047198 2"}},
        {"known writes nothing", kLensKnown, 0, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LensScene scene(10, 20, c.lensMode);
        // Field 68 sets how many frames get placeholder keys, here 100. Field mode 1 doubles that
        // to 200.
        scene.s.SetI(1, 0, 68, 100);
        scene.s.SetI(1, 0, 6, c.fieldMode);
        Crank& run = scene.Run();
        // Index 0 is scene frame 10, so with it inactive the solved key must move on to frame 11.
        scene.Lens().focalActive[0] = 0;
        run.WriteLensResults();
        // The blank after the 0 keeps the "fov spline" and "fov filter" lines out of this count.
        const Lines fov = scene.phase.Calls("fov 0 ");
        // An assertion, since the loop and the slice below index the list by the expected count.
        ASSERT_EQ(fov.size(), static_cast<size_t>(c.placeholders) + c.solvedKeys.size());
        for (int f = 0; f < c.placeholders; ++f)
            ASSERT_EQ(fov[f], "fov 0 " + std::to_string(f) + " 0.785398 0") << f;
        EXPECT_EQ(Lines(fov.begin() + c.placeholders, fov.end()), c.solvedKeys);
        EXPECT_EQ(scene.phase.Calls("fov spline").size(), c.lensMode == kLensKnown ? 0u : 1u);
    }
}

TEST(LensResults, AZoomLensKeepsAPlaceholderWhereAFrameWasNeverActive) {
    LensScene scene(10, 20, kLensZoom);
    Crank& run = scene.Run();
    // Indices count from the first frame, 10: index 5 is frame 15 and index 2 is frame 12. A
    // factor of 1 gives 2 * atan(1), or 1.570796. Frame 15 still gets a key, but with the
    // 45-degree placeholder and a valid word of 0.
    scene.Lens().focalActive[5] = 0;
    scene.Lens().focal[2] = 1;  // 90 degrees
    run.WriteLensResults();
    const Lines fov = scene.phase.Calls("fov 0 ");
    ASSERT_EQ(fov.size(), 11u);
    EXPECT_EQ(fov[0], "fov 0 10 1.047198 2");
    EXPECT_EQ(fov[2], "fov 0 12 1.570796 2");
    EXPECT_EQ(fov[5], "fov 0 15 0.785398 0");
    EXPECT_EQ(scene.phase.Calls("fov filter"), Lines{"fov filter 0 -1 -1"}) << "path filtering is on";
}

TEST(LensResults, ClassicTermsOnlyWhereSolved) {
    const struct {
        const char* name;
        std::vector<int> solved;
        Lines written;
    } kCases[] = {
        {"distortion only", {0}, {"distort 0 -0.100000"}},
        {"eccentricity from e|e|", {4}, {"eccentricity 0 -0.500000"}},
        {"all seven in order",
         {0, 1, 2, 3, 4, 5, 6},
         {"distort 0 -0.100000", "cubic 0 0.020000", "quartic 0 0.003000", "centre 0 0.010000 -0.020000",
          "eccentricity 0 -0.500000", "squash slope 0 1.200000", "squash fov 0 1.570796"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A known lens writes no field-of-view keys, so the whole call list can be compared with
        // the solved terms.
        LensScene scene(0, 9, kLensKnown);
        Crank& run = scene.Run();
        SolverLensModel& m = scene.Lens().model;
        m.k = -0.1;
        m.cubic = 0.02;
        m.quartic = 0.003;
        m.centerX = 0.01;
        m.centerY = -0.02;
        // The model stores e times its absolute value, which keeps the sign: -0.25 stands for e =
        // -0.5, the value expected in the output.
        m.eccentricity = -0.25;
        m.squeeze = 1.2;
        m.anamorphicDistance = 1;  // a squash field of view of 90 degrees
        // The flags start at 0, so a term is written only if the case asks for it, even though the
        // model holds values for all of them.
        std::fill(scene.Lens().solveClassic, scene.Lens().solveClassic + 7, 0);
        for (int i : c.solved) scene.Lens().solveClassic[i] = 1;
        // Drops whatever was recorded before the write, since the comparison below takes every
        // call in order.
        scene.phase.calls.clear();
        run.WriteLensResults();
        EXPECT_EQ(scene.phase.calls, c.written);
    }
}

TEST(LensResults, AdvancedTracksRollingShutterAndTheStereoRig) {
    LensScene scene(0, 3, kLensKnown);
    scene.s.SetI(3, 0, 138, kLensRadial4);
    Crank& run = scene.Run();
    LensTrace& lens = scene.Lens();
    ASSERT_GE(lens.coeffs.size(), 3u);
    // One coefficient for each way of writing: the known one writes nothing, the keyed one writes
    // its keys and the per-frame one writes a value for each active frame. The rest are ignored.
    const int modes[] = {kParmKnown, kParmKeyed, kParmPerFrame};
    for (int i = 0; i < static_cast<int>(lens.coeffs.size()); ++i) {
        ParmTrace& t = *lens.coeffs[i];
        t.mode = i < 3 ? modes[i] : kParmIgnored;
        // The third member is the frame, so coefficient 1 has 1.5 on frame 0 and 1.25 on frame 3.
        // The per-frame value 0.125 matches no key, which shows which source was written.
        t.keys = {{0.5 + i, 0, 0, 1, -1, 0}, {0.25 + i, 0, 3, 1, -1, 0}};
        t.nKeys = 2;
        t.blend.clear();
        t.perFrame.assign(lens.nFrames, {0.125, 0, 1});
    }
    // Takes frame 2 out of the per-frame output, leaving frames 0, 1 and 3.
    lens.focalActive[2] = 0;
    lens.solveRolling = 1;
    lens.rollingShutter = 0.4;
    lens.stereoSide = 1;
    // Channel 2 is set to mode 2 with a mean of 0.07, and that mean is the single rig value
    // expected.
    lens.chanMode[2] = 2;
    lens.stereoMeans[2] = 0.07;
    lens.dominance = 1;
    ObjTrace& cam = *run.objects[0];
    cam.stereoSolved = 1;
    cam.stereoMode = 1;
    cam.isTripod = 1;
    run.WriteLensResults();
    EXPECT_EQ(scene.phase.Calls("reset coeff"), (Lines{"reset coeff 1 0", "reset coeff 2 0"}));
    EXPECT_EQ(scene.phase.Calls("coeff 1"), (Lines{"coeff 1 0 0 1.500000", "coeff 1 0 3 1.250000"}));
    EXPECT_EQ(scene.phase.Calls("coeff 2"),
              (Lines{"coeff 2 0 0 0.125000", "coeff 2 0 1 0.125000", "coeff 2 0 3 0.125000"}))
        << "per-frame values of the active frames";
    EXPECT_EQ(scene.phase.Calls("rolling"), Lines{"rolling 0 0.400000"});
    EXPECT_EQ(scene.phase.Calls("rig"), Lines{"rig 2 0 0.070000"});
    EXPECT_EQ(scene.phase.Calls("pan set"), Lines{"pan set 0 0 3 -1 2 1"});
}

}  // namespace
