#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SolveSceneBuilder.h"

namespace {

// Runs qvs-solve with its home in folder: the exit status and what it printed.
int RunSolve(const std::string& folder, const std::string& arguments, std::string* out) {
    return RunTool("HOME='" + folder + "' " + QVS_SOLVE + " " + arguments, out);
}

struct SolveCase {
    const char* name;
    SolveSceneSpec spec;
};

TEST(QvsSolve, SolvesSyntheticShotsInTheirOwnModes) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec refine;
    refine.mode = kSolveRefine;
    SolveSceneSpec noisyRefine = refine;
    noisyRefine.noisePx = 0.5;
    noisyRefine.frames = 200;
    noisyRefine.trackers = 120;
    SolveSceneSpec seedPath;
    seedPath.mode = kSolveSeedPath;
    seedPath.noisePx = 0.5;
    SolveSceneSpec automatic;
    automatic.mode = kSolveAuto;
    SolveSceneSpec noisyAutomatic = automatic;
    noisyAutomatic.noisePx = 0.5;
    SolveSceneSpec tripod;
    tripod.mode = kSolveTripod;
    tripod.tripod = true;
    tripod.noisePx = 0.5;
    const SolveCase kCases[] = {
        {"auto", automatic},
        {"auto, 0.5 px noise", noisyAutomatic},
        {"tripod, 0.5 px noise", tripod},
        {"refine", refine},
        {"refine, 0.5 px noise", noisyRefine},
        {"seed path, 0.5 px noise", seedPath},
    };
    for (const SolveCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(c.spec, folder + "/in.qvs", truth));
        std::string out;
        ASSERT_EQ(RunSolve(folder, "'" + folder + "/in.qvs' '" + folder + "/out.qvs' --threads 3", &out), 0) << out;
        const SolveResult r = ReadSolveResult(folder + "/out.qvs", truth);
        ASSERT_TRUE(r.loaded);
        EXPECT_EQ(r.solvedFrames, c.spec.frames);
        EXPECT_LE(r.hpixError, std::max(1.5 * c.spec.noisePx, 0.02)) << out;
        EXPECT_LE(r.worstPosition, 0.01);
        EXPECT_LE(r.worstAngleDeg, 0.5);
        EXPECT_NEAR(r.fov, truth.fov, 0.5 * M_PI / 180);
        EXPECT_NEAR(r.k, truth.k, 0.003);
    }
}

TEST(QvsSolve, RefusedCallsAndScenes) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec spec;
    spec.frames = 30;
    spec.trackers = 20;
    SolveSceneTruth truth;
    ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
    std::string out;
    EXPECT_EQ(RunSolve(folder, "'" + folder + "/in.qvs' '" + folder + "/./in.qvs'", &out), 64);
    EXPECT_NE(out.find("never overwritten"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunSolve(folder, "'" + folder + "/in.qvs'", &out), 64);
    out.clear();
    EXPECT_EQ(RunSolve(folder, "'" + folder + "/missing.qvs' '" + folder + "/out.qvs'", &out), 2);
    EXPECT_NE(out.find("could not load"), std::string::npos) << out;
}

}  // namespace
