#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SolveSceneBuilder.h"

namespace {

struct FloorCase {
    bool knownFov;
    double noisePx;
    unsigned seed;
};

// A camera dollying over a flat floor that holds every tracker, its lens Known or Fixed. Two views of a
// plane have a second, flipped reading that fits them as well as the true one; on the Known seeds 2 and
// 14 and the noisy Fixed seeds 14, 16, 17 and 32 the seeding search lands on that reading, and the solve
// must still end at the truth. On seed 17 the frames walked from the seed's first camera fit the flipped
// reading better; only a bundle of growth's first frames tells them apart.
TEST(QvsSolve, FlatFloorShotsSolveToTheTruth) {
    const std::string folder = scenefiles::TestFolder();
    const FloorCase kCases[] = {{true, 0, 1},     {true, 0, 2},     {true, 0, 3},     {true, 0.5, 13},
                                {true, 0.5, 14},  {true, 0.5, 15},  {false, 0, 1},    {false, 0, 2},
                                {false, 0.5, 14}, {false, 0.5, 16}, {false, 0.5, 17}, {false, 0.5, 32}};
    for (const FloorCase& c : kCases) {
        SCOPED_TRACE(std::string(c.knownFov ? "Known" : "Fixed") + " lens, noise " +
                     std::to_string(c.noisePx) + " px, seed " + std::to_string(c.seed));
        SolveSceneSpec spec;
        spec.frames = 100;
        spec.trackers = 120;
        spec.mode = kSolveAuto;
        spec.floor = true;
        spec.knownFov = c.knownFov;
        spec.solveK = false;
        spec.noisePx = c.noisePx;
        spec.seed = c.seed;
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
        std::string out;
        ASSERT_EQ(RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + folder + "/in.qvs' '" + folder +
                              "/out.qvs' --threads 3",
                          &out),
                  0)
            << out;
        const SolveResult r = ReadSolveResult(folder + "/out.qvs", truth);
        ASSERT_TRUE(r.loaded);
        EXPECT_EQ(r.solvedFrames, spec.frames);
        EXPECT_LE(r.hpixError, std::max(1.5 * c.noisePx, 0.02)) << out;
        EXPECT_LE(r.worstPosition, 0.01);
        EXPECT_LE(r.worstAngleDeg, 0.5);
    }
}

}  // namespace
