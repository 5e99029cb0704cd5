/*
 * Checks the verdicts and messages given before a solve starts, for single cameras, moving objects
 * and stereo pairs. The table tests build a new scene per row, apply the scene settings, construct
 * the run, adjust its traces and only then call the check. A refusal shows up as a zero result
 * and, from CheckObjects, as a raised stop flag; a warning leaves a message but lets the solve go
 * on. Scene settings have to come before the run is constructed, because the run is made from the
 * scene.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// A scene whose camera 0 has four trackers, optionally with a moving object 1 (two trackers) and a
// second moving object 2; the run's messages are collected.
struct CheckScene {
    // The callback is installed last, so nothing reported while the trackers are being added is
    // collected. It captures this, so the scene must not be copied or moved afterwards.
    explicit CheckScene(int movingObjects) {
        for (int i = 0; i < 4; ++i) s.AddTracker(0, kEveryFrame, 0.1 * i, -0.05 * i);
        for (int n = 0; n < movingObjects; ++n) {
            const Pint o = s.AddObject();
            s.AddTracker(o, kEveryFrame);
            s.AddTracker(o, kEveryFrame, -0.2, 0.1);
        }
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
    }
    // Searches for a part of a message, so a table row can give just a fragment. In a notSaid list
    // this is strict: the single word "origin" rules out every message that contains it.
    bool Said(const std::string& text) const {
        for (const auto& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    SolverScene s;
    std::vector<std::string> messages;
};

// The index i counts within the object's own list of points; it is not the scene-wide tracker
// index. The reference refers into the run and must not outlive it.
PtTrace& Point(Crank& run, int obj, int i) { return *run.objects[obj]->points[i]; }

// An axisLock of 7 with a zero lockPos is what the tripod check counts as an origin lock.
void LockAtOrigin(PtTrace& p) {
    p.axisLock = 7;
    p.lockPos = {0, 0, 0};
}

TEST(SetupChecks, EachCheckGivesItsMessageAndRefusesOrAllowsTheSolve) {
    using SceneSetup = std::function<void(SolverScene&)>;
    using RunSetup = std::function<void(Crank&)>;
    // Rows without a setup step use these empty lambdas, because calling an empty std::function
    // throws std::bad_function_call.
    const SceneSetup noScene = [](SolverScene&) {};
    const RunSetup noRun = [](Crank&) {};
    // The scene function runs before the run exists and the run function after it, on the finished
    // traces. The passes flag sets both the expected result and the expected stop flag, so a row
    // that only warns has passes true together with a filled said list.
    const struct {
        const char* name;
        int movingObjects;
        SceneSetup scene;
        RunSetup run;
        bool passes;
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    } kCases[] = {
        {"unconstrained camera: three warnings",
         0,
         noScene,
         noRun,
         true,
         {"Camera01: Please set up a position (origin) constraint. ",
          "Camera01: Please set up an orientation constraint. ",
          "Camera01: Please set up a size (scale) constraint. "},
         {}},
        {"tripod: no origin warning",
         0,
         [](SolverScene& s) { s.Mode(0, kSolveTripod); },
         noRun,
         true,
         {"Please set up an orientation constraint. "},
         {"origin"}},
        {"seed points not fully constrained",
         0,
         [](SolverScene& s) { s.Mode(0, kSolveSeedPoints); },
         noRun,
         false,
         {"Camera01 is in Seed Point mode, but not fully constrained. Turn on Constrain, or add separate "
          "constraints."},
         {"Hit OK"}},
        {"indirectly, not tripod, not fully constrained",
         1,
         [](SolverScene& s) { s.Mode(1, kSolveIndirectly); },
         noRun,
         false,
         {"is not fully constrained, but is solved Indirectly. Add more tracker-to-tracker links."},
         {}},
        {"links to two objects",
         2,
         noScene,
         [](Crank& run) {
             // Object 2 has two trackers with different targets, objects 0 and 1, which is enough
             // for a refusal even though each link would be allowed by itself.
             Point(run, 2, 0).linkObj = 0;
             Point(run, 2, 1).linkObj = 1;
         },
         false,
         {": *** All tracker target links on an object must all go to only one other object."},
         {}},
        {"chain of links",
         2,
         noScene,
         [](Crank& run) {
             // Here each object has a single target, so the previous rule is met. The refusal
             // comes from the chain: object 2 links to object 1, which itself links on to object
             // 0.
             Point(run, 1, 0).linkObj = 0;
             Point(run, 2, 0).linkObj = 1;
         },
         false,
         {": *** Tracker target links on one object must go to an object that does not itself link to yet a "
          "third "
          "object."},
         {}},
        {"soft locks with constraints off",
         0,
         noScene,
         [](Crank& run) {
             ObjTrace& cam = *run.objects[0];
             // Both arrays are sized to one entry per frame before frame 3 is written. The lock is
             // set in lockBits while hardLockBits stays zero, and that difference is what makes it
             // soft.
             cam.lockBits.assign(cam.nFrames, 0);
             cam.hardLockBits.assign(cam.nFrames, 0);
             cam.lockBits[3] = kLockPan;
             run.constraintsAsked = 0;
         },
         true,
         {"Camera01: Soft locks present, but constraints are off,",
          "Camera01: Soft locks will be treated as hard"},
         {}},
        {"field-of-view lock on a fixed lens",
         0,
         [](SolverScene& s) { s.Lock(0, {2}, kLockFov); },
         noRun,
         true,
         {"Camera01: FOV/FL locks are ignored---camera does not zoom"},
         {}},
        {"locked object on a camera that is solved",
         1,
         [](SolverScene& s) {
             // The same locks are used in the next row, which passes; the only difference there is
             // that the camera is disabled, so its path is no longer being solved.
             s.Lock(1, {2, 3}, kLockX | kLockY);
         },
         noRun,
         false,
         {"If an object has locks, its camera (Camera01) must have (1)",
          ":   an existing preset or solved path, and be disabled, (2)",
          ":   or both must be in refine mode. (3)"},
         {}},
        {"locked object on a disabled camera",
         1,
         [](SolverScene& s) {
             s.Lock(1, {2, 3}, kLockX | kLockY);
             s.Mode(0, kSolveDisabled);
         },
         noRun,
         true,
         {},
         {"If an object has locks"}},
        {"tripod with two origin locks",
         0,
         [](SolverScene& s) { s.Mode(0, kSolveTripod); },
         [](Crank& run) {
             // Two locks at the same point are refused, and the count 2 appears in the message.
             // The next row keeps one of them and passes without any mention of origin locks.
             LockAtOrigin(Point(run, 0, 0));
             LockAtOrigin(Point(run, 0, 1));
         },
         false,
         {"Camera01: There are 2 origin locks on a tripod solve, which makes no sense.",
          "Camera01: You probably need to *remove* all of those constraints!"},
         {}},
        {"tripod with one origin lock",
         0,
         [](SolverScene& s) { s.Mode(0, kSolveTripod); },
         [](Crank& run) { LockAtOrigin(Point(run, 0, 0)); },
         true,
         {},
         {"origin locks"}},
        {"cubic with negative eccentricity",
         0,
         noScene,
         [](Crank& run) {
             // The values alone cause the refusal here; no solving switch is touched.
             run.lenses[0]->model.cubic = 0.02;
             run.lenses[0]->model.eccentricity = -0.25;
         },
         false,
         {"Camera01: Can't have cubic distortion with negative, or possibly negative, eccentricity!",
          "Camera01: Don't calculate cubic, and clear its value."},
         {}},
        {"cubic with solved eccentricity",
         0,
         noScene,
         [](Crank& run) {
             // The opposite of the row above: no value is set, but both terms are to be solved. A
             // solved eccentricity could turn out negative, so this is refused in advance.
             run.lenses[0]->solveClassic[1] = 1;
             run.lenses[0]->solveClassic[4] = 1;
         },
         false,
         {"Can't have cubic distortion"},
         {}},
        {"fisheye in fixed mode",
         0,
         [](SolverScene& s) {
             // This row and the next differ only in the lens mode: fixed is refused and known
             // passes, without a word about fisheye.
             s.SetI(3, 0, 138, kLensFisheyeEquisolid);
             s.SetI(3, 0, 11, kLensFixed);
         },
         noRun,
         false,
         {"Camera01: fisheye lenses must have a KNOWN lens field of view, i.e., the largest field of view "
          "desired."},
         {}},
        {"fisheye in known mode",
         0,
         [](SolverScene& s) {
             s.SetI(3, 0, 138, kLensFisheyeEquisolid);
             s.SetI(3, 0, 11, kLensKnown);
         },
         noRun,
         true,
         {},
         {"fisheye"}},
        {"equidistant fisheye solving its angle factor",
         0,
         [](SolverScene& s) {
             // The lens mode is known, so the general fisheye rule is met and the refusal comes
             // from coefficient 5 being in fixed mode. Reading it with at() makes a lens type with
             // too few coefficients throw instead of reading past the end.
             s.SetI(3, 0, 138, kLensFisheyeEquidistant);
             s.SetI(3, 0, 11, kLensKnown);
         },
         [](Crank& run) { run.lenses[0]->coeffs.at(5)->mode = kParmFixed; },
         false,
         {"Camera01: Set the angle factor solving mode to known, it is unused for this lens type."},
         {}},
        {"anamorphic horizontal scale before the field of view is known",
         0,
         [](SolverScene& s) {
             // The fixed mode leaves the field of view still to be solved, which is why solving
             // coefficient 20 along with it is refused.
             s.SetI(3, 0, 138, kLensAnamorphic6);
             s.SetI(3, 0, 11, kLensFixed);
         },
         [](Crank& run) { run.lenses[0]->coeffs.at(20)->mode = kParmFixed; },
         false,
         {"Camera01: Only solve for horizontal scale after the field of view is known, they are redundant."},
         {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new scene per row keeps the messages and the stop flag of one refusal from leaking
        // into the next row.
        CheckScene scene(c.movingObjects);
        c.scene(scene.s);
        Crank run(&scene.s.phase, &scene.s.stop);
        c.run(run);
        EXPECT_EQ(run.CheckObjects(), c.passes ? 1 : 0);
        EXPECT_EQ(scene.s.stop, c.passes ? 0 : 1) << "a refused solve stops the run";
        for (const auto& text : c.said) EXPECT_TRUE(scene.Said(text)) << text;
        for (const auto& text : c.notSaid) EXPECT_FALSE(scene.Said(text)) << text;
    }
}

// Runs the checks twice on one run, first refused and then let through, to show what a refusal
// leaves behind.
TEST(SetupChecks, NeedsAreStoredAndTheFirstFailureEndsTheChecks) {
    CheckScene scene(1);
    scene.s.Mode(0, kSolveSeedPoints);
    Crank run(&scene.s.phase, &scene.s.stop);
    // Starts at zero so that the test can tell whether the checks put the caller's value back
    // after changing it for themselves.
    run.wantConstraints = 0;
    EXPECT_EQ(run.CheckObjects(), 0);
    EXPECT_EQ(run.objects[0]->csNeeds, 7);
    // The needs are worked out object by object, so after a refusal the later objects keep their
    // old values; do not read csNeeds as complete unless the checks passed.
    EXPECT_EQ(run.objects[1]->csNeeds, 0) << "not checked after the camera failed";
    EXPECT_EQ(run.wantConstraints, 0) << "restored after the sufficiency test";
    // Nothing about the constraints is changed before the second call. The switch alone turns the
    // refusal into a pass, and stop is cleared by hand because the first call raised it.
    scene.s.app.ploughAhead = 1;
    scene.s.stop = 0;
    EXPECT_EQ(run.CheckObjects(), 1) << "the plough-ahead switch lets Seed Points go on";
}

// Camera 0 the left eye, camera 1 the right eye, each with four trackers.
struct StereoCheckScene : CheckScene {
    // Without moving objects the new camera becomes object 1, and the tests below rely on that
    // when they use the literal index 1 for the right eye.
    StereoCheckScene() : CheckScene(0) {
        right = s.app.NewCamera();
        s.Range(1, 0, 9);
        s.SetI(1, 0, 69, 1);
        s.SetI(1, 1, 69, 2);
        s.SetI(1, 0, 83, 0);  // the left eye dominates
        for (int i = 0; i < 4; ++i) s.AddTracker(right, kEveryFrame, 0.1 * i, 0.05 * i);
    }
    Pint right = 1;
};

// Each eye is checked separately, since a bad pairing may be refused from one side only: an auto
// right eye is refused while its auto left eye passes. A message is not always a refusal either:
// the left eye in refine mode warns of likely problems but still returns 1.
TEST(SetupChecks, StereoEyes) {
    const struct {
        const char* name;
        int leftMode, rightMode;
        int crosslinks;  // right-eye trackers linked to the left eye
        int lockedActive;
        int leftResult, rightResult;
        const char* said;
    } kCases[] = {
        {"stereo left with an auto right", kSolveStereo, kSolveAuto, 0, 0, 0, 0,
         "Camera01: both cameras must be in stereo mode, or none"},
        {"refine left with an auto right", kSolveRefine, kSolveAuto, 0, 0, 1, 0,
         "Camera01: both cameras should be in refine mode, problems likely"},
        {"indirect right, two crosslinks and a locked tracker", kSolveAuto, kSolveIndirectly, 2, 1, 1, 1,
         nullptr},
        {"indirect right with two crosslinks only", kSolveAuto, kSolveIndirectly, 2, 0, 1, 0,
         "Camera02: must add crosslinks to trackers on the dominant camera!"},
        {"auto right", kSolveAuto, kSolveAuto, 3, 0, 1, 0,
         "Camera02: secondary camera/object should be in an Indirect mode"},
        {"indirect left", kSolveIndirectly, kSolveIndirectly, 3, 0, 0, 1,
         "Camera01: dominant camera/object should NOT be in Indirect mode"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StereoCheckScene scene;
        scene.s.Mode(0, c.leftMode);
        scene.s.Mode(scene.right, c.rightMode);
        Crank run(&scene.s.phase, &scene.s.stop);
        // Links are given from tracker 0 upwards and locks from tracker 3 downwards, so they do
        // not overlap while their sum is at most four. With two links and one lock, trackers 0 and
        // 1 are linked and 3 is locked, which passes; the two links alone are refused.
        for (int i = 0; i < c.crosslinks; ++i) Point(run, 1, i).linkObj = 0;
        for (int i = 0; i < c.lockedActive; ++i) {
            PtTrace& p = Point(run, 1, 3 - i);
            p.axisLock = 7;
            p.active = 1;
        }
        EXPECT_EQ(run.CheckStereoSanity(0), c.leftResult);
        EXPECT_EQ(run.CheckStereoSanity(1), c.rightResult);
        // A null text marks the row in which both eyes pass, so there is no message to look for.
        if (c.said) {
            EXPECT_TRUE(scene.Said(c.said)) << c.said;
        }
        // Comes after the message test, so that a text reported by CheckObjects cannot stand in
        // for one that CheckStereoSanity failed to give.
        if (!c.leftResult || !c.rightResult) {
            EXPECT_EQ(run.CheckObjects(), 0) << "either eye refuses the solve";
        }
    }
}

// Walks one run through three refusals. Each step removes the cause of the previous one, so the
// next message can only come from the next rule.
TEST(SetupChecks, StereoTripodsNeedFarTrackersOnly) {
    StereoCheckScene scene;
    scene.s.Mode(0, kSolveTripod);
    Crank run(&scene.s.phase, &scene.s.stop);
    EXPECT_EQ(run.CheckStereoSanity(0), 0);
    EXPECT_TRUE(scene.Said("Camera01: Change all trackers to FAR for all-far stereo tripod mode"));
    for (auto& p : run.objects[0]->points) p->wantFar = 1;
    run.objects[0]->isTripod = 0;
    EXPECT_EQ(run.CheckStereoSanity(0), 0);
    EXPECT_TRUE(scene.Said("Camera01: camera should be in a tripod or tripod-refine mode"));
    // An empty list would meet "every tracker is far" without having one, so it needs its own
    // refusal. The tripod flag is set again below, since otherwise the previous complaint would
    // still apply.
    run.objects[0]->points.clear();
    run.objects[0]->isTripod = 1;
    EXPECT_EQ(run.CheckStereoSanity(0), 0);
    EXPECT_TRUE(scene.Said("Camera01: Add FAR trackers for all-far stereo tripod mode (none present)"));
}

}  // namespace
