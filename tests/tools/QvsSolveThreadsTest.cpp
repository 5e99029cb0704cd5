/*
 * Runs the solver tool as a separate process on generated scenes and compares the bytes of what it
 * writes. A scene goes to in.qvs in the test's folder, and the helper solves that file five times
 * into out.qvs. The first result is the reference for the four runs after it, and a new scene
 * starts with a new reference.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SolveSceneBuilder.h"
#include "StereoSceneBuilder.h"

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Solves the scene in folder on several thread counts, twice on some: every solved scene is the same.
void ExpectOneSolveForEveryThreadCount(const std::string& folder) {
    std::string first;
    // 4 and 15 come twice, so two runs on one count are compared as well, both through the
    // reference.
    for (const char* threads : {"1", "4", "15", "4", "15"}) {
        SCOPED_TRACE(threads);
        std::string out;
        const std::string command = "HOME='" + folder + "' " + QVS_SOLVE + " '" + folder + "/in.qvs' '" + folder +
                                    "/out.qvs' --threads " + threads;
        // The status is checked before the file is read, because out.qvs may still hold the
        // previous run's result.
        ASSERT_EQ(RunTool(command, &out), 0) << out;
        const std::string solved = Contents(folder + "/out.qvs");
        // An empty result must stop here: an empty first is what marks the first run.
        ASSERT_FALSE(solved.empty());
        if (first.empty())
            first = solved;
        else
            EXPECT_TRUE(solved == first);
    }
}

// The solved scene is the same, byte for byte, whatever the thread count and from run to run.
TEST(QvsSolve, SameSceneForEveryThreadCountAndRun) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec automatic;
    automatic.mode = kSolveAuto;
    automatic.noisePx = 0.5;
    SolveSceneSpec refine;
    refine.mode = kSolveRefine;
    refine.noisePx = 0.5;
    refine.frames = 400;
    refine.trackers = 200;
    for (const SolveSceneSpec& spec : {automatic, refine}) {
        SCOPED_TRACE(spec.mode);
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
        ExpectOneSolveForEveryThreadCount(folder);
    }
    SCOPED_TRACE("stereo rig");
    StereoSceneSpec rig;
    rig.frames = 30;
    rig.trackers = 40;
    StereoSceneTruth truth;
    ASSERT_TRUE(WriteStereoScene(rig, folder + "/in.qvs", truth));
    ExpectOneSolveForEveryThreadCount(folder);
}

}  // namespace
