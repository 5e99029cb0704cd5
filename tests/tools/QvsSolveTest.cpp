/*
 * Runs qvs-solve as a separate process on synthetic scenes whose camera is known, then checks its
 * exit status, its messages and the result it wrote. WriteSolveScene turns a spec into in.qvs and
 * records the truth; EditScene may then spoil single fields in that file; RunSolve starts the
 * tool, and ReadSolveResult measures out.qvs against the truth. The accuracy tests bound the error
 * by the noise put into the trackers, while the others drive refused settings, empty results,
 * memory limits and bad calls through tables of edits. Scenes pass between these steps as files,
 * so each edit must be saved before the tool starts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "SolveSceneBuilder.h"

namespace {

// Runs qvs-solve with its home in folder: the exit status and what it printed.
int RunSolve(const std::string& folder, const std::string& arguments, std::string* out) {
    // Setting HOME in front of the command changes it for that one process, so the test program's
    // own environment stays as it is. The folder is wrapped in single quotes and may hold spaces;
    // callers quote their own paths in arguments the same way.
    return RunTool("HOME='" + folder + "' " + QVS_SOLVE + " " + arguments, out);
}

// Writes spec's scene, solves it on three threads and reads what the solve wrote; out gets what qvs-solve
// printed. A scene that could not be written or a failed solve leaves the result not loaded.
SolveResult SolveSpec(const SolveSceneSpec& spec, SolveSceneTruth& truth, std::string* out) {
    // out must not be null, as it is read for the failure message. When the run fails, out.qvs is
    // not read, so a file that was already there cannot pass for this run's result.
    const std::string folder = scenefiles::TestFolder();
    if (!WriteSolveScene(spec, folder + "/in.qvs", truth)) return {};
    const int status = RunSolve(folder, "'" + folder + "/in.qvs' '" + folder + "/out.qvs' --threads 3", out);
    EXPECT_EQ(status, 0) << *out;
    return status == 0 ? ReadSolveResult(folder + "/out.qvs", truth) : SolveResult{};
}

struct SolveCase {
    const char* name;
    SolveSceneSpec spec;
};

TEST(QvsSolve, SolvesSyntheticShotsInTheirOwnModes) {
    SolveSceneSpec refine;
    refine.mode = kSolveRefine;
    // Copies refine with its mode, then departs from it. The same pattern gives noisyAutomatic, so
    // a change to the base spec carries over to its noisy variant.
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
    // Mode and motion are set apart: the mode tells the solver what to assume, while this flag
    // makes the synthetic camera stand still. The flag without the mode is one of the failing rows
    // further down.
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
        std::string out;
        const SolveResult r = SolveSpec(c.spec, truth, &out);
        // Fatal, since the numbers below mean nothing without a result; it ends the whole test, so
        // the rows after a failed one do not run.
        ASSERT_TRUE(r.loaded);
        EXPECT_EQ(r.solvedFrames, c.spec.frames);
        // With 0.5 px of noise the limit is 0.75. Without noise the product is 0, which no numeric
        // solve would meet, so 0.02 serves as the floor.
        EXPECT_LE(r.hpixError, std::max(1.5 * c.spec.noisePx, 0.02)) << out;
        EXPECT_LE(r.worstPosition, 0.01);
        EXPECT_LE(r.worstAngleDeg, 0.5);
        // The field of view is in radians, so the tolerance of half a degree is converted to about
        // 0.0087.
        EXPECT_NEAR(r.fov, truth.fov, 0.5 * M_PI / 180);
        EXPECT_NEAR(r.k, truth.k, 0.003);
    }
}

TEST(QvsSolve, SolvesAnEquirectangularShotInAuto) {
    SolveSceneSpec spec;
    spec.vr360 = true;
    // An equirectangular image spans 360 by 180 degrees, hence twice as wide as high.
    spec.width = 2048;
    spec.height = 1024;
    spec.noisePx = 0.3;
    SolveSceneTruth truth;
    std::string out;
    const SolveResult r = SolveSpec(spec, truth, &out);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.solvedFrames, spec.frames);
    // The error sums both axes across the ray, so the noise itself reads as sqrt(2) x 0.3 hpix.
    EXPECT_LE(r.hpixError, 1.5 * std::sqrt(2.0) * spec.noisePx) << out;
    // Guards the other side: with noise of 0.3 the error has to lie between 0.15 and about 0.64. A
    // reading near 0 would mean that the noise was not measured.
    EXPECT_GT(r.hpixError, 0.5 * spec.noisePx) << out;
    EXPECT_EQ(out.find("not built yet"), std::string::npos) << out;
    EXPECT_LE(r.worstPosition, 0.01) << out;
    EXPECT_LE(r.worstAngleDeg, 0.5) << out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void SetInt(QvoI& app, int root, int entity, int field, int v) { app.Set(DT_INT, &v, 4, root, entity, field); }
void SetDouble(QvoI& app, int root, int entity, int field, double v) { app.Set(DT_DBL, &v, 8, root, entity, field); }
// Writes the camera's first seed field of view key. fov is in radians: the rows use M_PI as the
// value at the 180 degree end of the allowed range.
void SetSeedFov(QvoI& app, double fov) {
    const FovKey key{fov, 2, 1};
    app.Set(DT_FOVKEY, &key, sizeof key, 3, 0, 10, 0);
}
// Reads the key before changing it, so that its other values stay and x alone is bad. Setting val
// marks it as a key even if it was none before.
void SetFirstSeedKey(QvoI& app, double x) {
    HexKey key{};
    app.GetObjHex(0, 0, key, 1);
    key.x = x;
    key.val = 2;
    app.SetObjHex(0, 0, key, 1);
}

// Loads the scene at path, applies edit and writes it back.
bool EditScene(const std::string& path, const std::function<void(QvoI&)>& edit) {
    // Works on the file, not on a scene in memory, so a spoiled value has to survive saving and
    // loading to reach the tool. Returns false if either the load or the save fails.
    QvoI app{1, nullptr};
    if (app.Load(path.c_str()) != 0) return false;
    edit(app);
    return scenefiles::SaveTree(*app.root, path);
}

struct EditCase {
    const char* name;
    SolveSceneSpec spec;
    std::function<void(QvoI&)> edit;
    // Expected exit status. It is 0 in the rows whose odd input is tolerated, such as an error
    // limit of NaN or a camera without trackers; says must be found in the output then too.
    int exit;
    const char* says;
};

// A short shot, which keeps the long table quick. The row about frames to 999999 has the 60 images
// in its expected message, so changing the frame count here breaks that text.
SolveSceneSpec Small(int mode = kSolveAuto) {
    SolveSceneSpec spec;
    spec.frames = 60;
    spec.trackers = 40;
    spec.mode = mode;
    return spec;
}

// Takes the spec by value and returns the changed copy, so a row can adjust it in place without
// touching a spec that other rows use.
SolveSceneSpec With(SolveSceneSpec spec, const std::function<void(SolveSceneSpec&)>& change) {
    change(spec);
    return spec;
}

// Settings the solve cannot use are refused before anything is solved, results that fix nothing fail,
// and scene counts past what can be held are refused; each says why.
TEST(QvsSolve, RefusesBadSettingsAndFailsEmptyResults) {
    const std::string folder = scenefiles::TestFolder();
    // This and the helpers after it return the edit for a table row. The inner lambdas capture by
    // value, as they must: the outer call's parameters are gone by the time the edit runs.
    const auto lensType = [](int type) { return [type](QvoI& app) { SetInt(app, 3, 0, 138, type); }; };
    const auto solveMode = [](int mode) { return [mode](QvoI& app) { SetInt(app, 3, 0, 15, mode); }; };
    const auto worldSize = [](double size) { return [size](QvoI& app) { SetDouble(app, 3, 0, 5, size); }; };
    const auto guessFov = [](double fov) {
        return [fov](QvoI& app) {
            // Selects the guessed lens before setting the seed, because in Auto the seed field of
            // view is under test in that lens mode. The seed path rows use seedFov instead, which
            // leaves the lens mode as it was.
            SetInt(app, 3, 0, 11, 3);
            SetSeedFov(app, fov);
        };
    };
    const auto seedFov = [](double fov) { return [fov](QvoI& app) { SetSeedFov(app, fov); }; };
    // Sets the first and last frame without touching the image count. From INT_MIN to INT_MAX the
    // number of frames no longer fits an int, so the tool has to reject the range without
    // computing the length in 32 bits.
    const auto frames = [](int first, int last) {
        return [first, last](QvoI& app) {
            SetInt(app, 1, 0, 2, first);
            SetInt(app, 1, 0, 3, last);
        };
    };
    // Changes the image count and the lens mode together, so the limit on frames is met with a
    // guessed lens as well as with a fixed one.
    const auto images = [](int count, int lensMode) {
        return [count, lensMode](QvoI& app) {
            SetInt(app, 1, 0, 68, count);
            SetInt(app, 3, 0, 11, lensMode);
        };
    };
    const char* kLensType = "is not a lens model";
    const char* kSolveMode = "is not a solve mode";
    const char* kWorldSize = "it must be a positive distance";
    const char* kSeedFov = "it must lie between 0 and 180 degrees";
    const char* kDepth = "Nothing fixes the trackers' depth";
    const char* kTooMany = "frames a shot may have";
    const SolveSceneSpec seedPath = Small(kSolveSeedPath);
    // Rows with a number outside a list are paired with values far from it and negative ones, and
    // the ranges are probed at their very ends, 0 and pi for the field of view and 0 for the world
    // size.
    const EditCase kCases[] = {
        {"lens model type 0", Small(), lensType(0), 1, kLensType},
        {"lens model type 13", Small(), lensType(13), 1, kLensType},
        {"lens model type 99", Small(), lensType(99), 1, kLensType},
        {"lens model type -1", Small(), lensType(-1), 1, kLensType},
        {"world size NaN", Small(), worldSize(kNaN), 1, kWorldSize},
        {"world size -100", Small(), worldSize(-100), 1, kWorldSize},
        {"world size 0", Small(), worldSize(0), 1, kWorldSize},
        {"point jiggle NaN", Small(), [](QvoI& app) { SetDouble(app, 3, 0, 130, kNaN); }, 1,
         "point randomisation is nan"},
        {"seed path first key NaN", Small(), [](QvoI& app) { SetFirstSeedKey(app, kNaN); }, 1,
         "seed path at frame 0 holds a value that is not a finite number"},
        {"seed path first key infinite", Small(), [](QvoI& app) { SetFirstSeedKey(app, kInf); }, 1,
         "seed path at frame 0 holds a value that is not a finite number"},
        {"guessed lens, seed field of view -1", Small(), guessFov(-1), 1, kSeedFov},
        {"guessed lens, seed field of view NaN", Small(), guessFov(kNaN), 1, kSeedFov},
        {"seed path, seed field of view 0", seedPath, seedFov(0), 1, kSeedFov},
        {"seed path, seed field of view pi", seedPath, seedFov(M_PI), 1, kSeedFov},
        {"seed path, seed field of view NaN", seedPath, seedFov(kNaN), 1, kSeedFov},
        {"lens mode 7", Small(), [](QvoI& app) { SetInt(app, 3, 0, 11, 7); }, 1, "is not a lens mode"},
        {"solve mode 42", Small(), solveMode(42), 1, kSolveMode},
        {"solve mode 11", Small(), solveMode(11), 1, kSolveMode},
        {"solve mode 12", Small(), solveMode(12), 1, kSolveMode},
        {"solve mode -1", Small(), solveMode(-1), 1, kSolveMode},
        {"solve mode 255", Small(), solveMode(255), 1, kSolveMode},
        {"stereo mode without a stereo pair", Small(), solveMode(kSolveStereo), 1,
         "Stereo mode needs the shot to be one eye of a stereo pair"},
        {"refine without a solved path", Small(), solveMode(kSolveRefine), 1, "needs a solved path"},
        {"error limit NaN is no limit", Small(), [](QvoI& app) { SetDouble(app, 0, 0, 104, kNaN); }, 0, "hpix"},
        {"camera without trackers", With(Small(), [](SolveSceneSpec& s) { s.trackers = 0; }), [](QvoI&) {}, 0,
         "No usable trackers"},
        {"static camera in Auto", With(Small(), [](SolveSceneSpec& s) { s.tripod = true; }), [](QvoI&) {}, 1,
         kDepth},
        {"static camera in Auto, 0.5 px noise", With(Small(), [](SolveSceneSpec& s) {
             // A camera that only turns gives no parallax, so depth cannot be found. The noise
             // makes the rays disagree a little, and that must not be taken for parallax.
             s.tripod = true;
             s.noisePx = 0.5;
         }),
         [](QvoI&) {}, 1, kDepth},
        {"seed path without keys", seedPath, [](QvoI& app) { app.SetTree(nullptr, 3, 0, 7); }, 1,
         "No frame was solved"},
        {"every tracker on one point", With(Small(), [](SolveSceneSpec& s) { s.onePoint = true; }), [](QvoI&) {},
         1, kDepth},
        {"frames INT_MIN to INT_MAX", Small(), frames(INT_MIN, INT_MAX), 1, kTooMany},
        {"last frame 2^30", Small(), frames(0, 1 << 30), 1, kTooMany},
        {"INT_MAX images, guessed lens", Small(), images(INT_MAX, 3), 1, kTooMany},
        {"1e9 images, fixed lens", Small(), images(1000000000, 1), 1, kTooMany},
        {"frames to 999999 without footage", Small(), frames(0, 999999), 1,
         "frames to 999999 and 60 images run past the 60 images of a shot without footage"},
    };
    for (const EditCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SolveSceneTruth truth;
        // Writes the scene afresh for each row, so an edit does not carry over into the next.
        ASSERT_TRUE(WriteSolveScene(c.spec, folder + "/in.qvs", truth));
        ASSERT_TRUE(EditScene(folder + "/in.qvs", c.edit));
        std::string out;
        EXPECT_EQ(RunSolve(folder, "'" + folder + "/in.qvs' '" + folder + "/out.qvs' --threads 2", &out), c.exit)
            << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // A NaN must not come through as a measured error, above all in the row that sets the
        // error limit to NaN and still succeeds.
        EXPECT_EQ(out.find("nan hpix"), std::string::npos) << out;
    }
}

// Errors are measured in the shot's own pixels: those of its footage, or of the size its record keeps
// when the footage is missing.
TEST(QvsSolve, MeasuresErrorsInTheShotsOwnPixels) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.noisePx = 0.5;
    // Flat gray images will do, because the trackers are already in the scene and the footage
    // matters here for its size.
    const std::vector<uint8_t> gray(static_cast<size_t>(spec.width) * spec.height, 128);
    for (int f = 0; f < spec.frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/plate.%04d.png", f);
        ASSERT_TRUE(sequencefiles::WritePng8(folder + name, spec.width, spec.height, 1, gray));
    }
    const std::string footage = folder + "/plate.0000.png";
    const struct {
        const char* name;
        std::function<void(QvoI&)> edit;
        const char* says;
    } kCases[] = {
        {"footage missing", [](QvoI&) {},
         "no footage (cannot open the file: No such file or directory); measured as 640x480 from the shot's "
         "record"},
        {"footage on disk",
         [&](QvoI& app) { app.Set(DT_STR, footage.c_str(), static_cast<int>(footage.size() + 1), 1, 0, 0); },
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
        ASSERT_TRUE(EditScene(folder + "/in.qvs", c.edit));
        std::string out;
        ASSERT_EQ(RunSolve(folder, "'" + folder + "/in.qvs' '" + folder + "/out.qvs' --threads 3", &out), 0) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        const SolveResult r = ReadSolveResult(folder + "/out.qvs", truth);
        EXPECT_EQ(r.solvedFrames, spec.frames);
        // Noise of 0.5 on both axes reads as sqrt(2) x 0.5, about 0.71. The error scales with the
        // width it is measured in: a width of 1280 instead of 640 would give about 1.4, far
        // outside the tolerance.
        EXPECT_NEAR(r.hpixError, 0.7, 0.1) << out;
    }
}

// Memory that runs out ends the solve cleanly: no OUT, and the status that says so.
TEST(QvsSolve, RunningOutOfMemoryIsACleanFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#endif
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec spec = Small();
    SolveSceneTruth truth;
    ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
    ASSERT_TRUE(EditScene(folder + "/in.qvs", [](QvoI& app) {
        // Last frame 1048575 and 1048576 images agree with each other, so the scene is not refused
        // for its counts and the run gets as far as asking for the memory.
        SetInt(app, 1, 0, 3, (1 << 20) - 1);
        SetInt(app, 1, 0, 68, 1 << 20);
    }));
    std::string out;
    // Calls RunTool directly because the limit has to be set in the shell before the tool starts.
    // It is in units of 1024 bytes, so about 410 million bytes, and holds for that shell and what
    // it starts, not for the test. Status 2 sets this apart from the 1 of a refused setting.
    EXPECT_EQ(RunTool("ulimit -v 400000; HOME='" + folder + "' " + QVS_SOLVE + " '" + folder + "/in.qvs' '" + folder +
                          "/out.qvs' --threads 2",
                      &out),
              2)
        << out;
    EXPECT_NE(out.find("out of memory"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/out.qvs"));
}

TEST(QvsSolve, RefusedCallsAndScenes) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec spec;
    spec.frames = 30;
    spec.trackers = 20;
    SolveSceneTruth truth;
    ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
    std::string out;
    // The second path is spelled differently but leads to the same file, so comparing the two
    // strings would not notice that OUT is IN.
    EXPECT_EQ(RunSolve(folder, "'" + folder + "/in.qvs' '" + folder + "/./in.qvs'", &out), 64);
    EXPECT_NE(out.find("never overwritten"), std::string::npos) << out;
    // Emptied between the calls, so a text found later cannot stem from an earlier one.
    out.clear();
    // OUT is left out: a wrong call like the one above, so the status is 64 again, whereas the
    // scenes below that cannot be loaded give 2.
    EXPECT_EQ(RunSolve(folder, "'" + folder + "/in.qvs'", &out), 64);
    out.clear();
    EXPECT_EQ(RunSolve(folder, "'" + folder + "/missing.qvs' '" + folder + "/out.qvs'", &out), 2);
    EXPECT_NE(out.find("qvs-solve: could not load the scene " + folder + "/missing.qvs: no such file"),
              std::string::npos)
        << out;
    out.clear();
    // A folder exists and can be opened on Linux, so it needs its own reason in the message, apart
    // from that of a missing file.
    EXPECT_EQ(RunSolve(folder, "'" + folder + "' '" + folder + "/out.qvs'", &out), 2);
    EXPECT_NE(out.find("qvs-solve: could not load the scene " + folder + ": is a directory"),
              std::string::npos)
        << out;
}

}  // namespace
