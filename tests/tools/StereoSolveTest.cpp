#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/LeafPhase.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "StereoSceneBuilder.h"

namespace {

constexpr double kDegree = M_PI / 180;
constexpr int kDistance = 0, kVergence = 3, kTilt = 4, kRoll = 5;

struct StereoSolve {
    StereoSceneTruth truth;
    SolveResult left;
    double rightPosition = 0, rightAngleDeg = 0;
    double rig[6] = {};      // the rig values at frame 0 as the scene keeps them after the solve
    double actuals[6] = {};  // measured from the solved paths at the middle frame
    std::string out;
    std::string folder;
};

// Writes spec's rig, solves it on three threads and, when it exits with wantStatus 0, reads back both
// eyes and the rig.
StereoSolve Solve(const StereoSceneSpec& spec, int wantStatus = 0) {
    StereoSolve s;
    s.folder = scenefiles::TestFolder();
    const std::string& folder = s.folder;
    if (!WriteStereoScene(spec, folder + "/in.qvs", s.truth)) return s;
    const int status = RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + folder + "/in.qvs' '" + folder +
                                   "/out.qvs' --threads 3",
                               &s.out);
    EXPECT_EQ(status, wantStatus) << s.out;
    if (status != 0) return s;
    s.left = ReadSolveResult(folder + "/out.qvs", s.truth.left);
    RightEyeErrors(folder + "/out.qvs", s.truth, s.left, s.rightPosition, s.rightAngleDeg);
    QvoI app{1, nullptr};
    if (app.Load((folder + "/out.qvs").c_str()) != 0) return s;
    for (int c = 0; c < 6; ++c) s.rig[c] = app.GetShotStereoChanValue(c, 0, 0);
    app.GetShotStereoActuals(0, spec.frames / 2, s.actuals);
    return s;
}

void ExpectPaths(const StereoSolve& s, int frames) {
    ASSERT_TRUE(s.left.loaded) << s.out;
    EXPECT_EQ(s.left.solvedFrames, frames) << s.out;
    EXPECT_LE(s.left.worstPosition, 0.01) << s.out;
    EXPECT_LE(s.left.worstAngleDeg, 0.5) << s.out;
    EXPECT_LE(s.rightPosition, 0.01) << s.out;
    EXPECT_LE(s.rightAngleDeg, 0.5) << s.out;
}

// A rig solved from nothing: the distance (in the truth's units, through the paths' scale), the
// vergence, tilt and roll come out as one value each, are written back to the rig's channels, and
// agree with what the solved paths measure.
TEST(QvsSolveStereo, SolvesARigAndWritesItsValuesBack) {
    const StereoSceneSpec spec;
    const StereoSolve s = Solve(spec);
    ExpectPaths(s, spec.frames);
    EXPECT_LE(s.left.hpixError, 1.5 * spec.noisePx) << s.out;
    EXPECT_NEAR(s.rig[kDistance] / s.left.scale, spec.interocular, 0.01 * spec.interocular) << s.out;
    EXPECT_NEAR(s.rig[kVergence], spec.vergence, 0.1 * kDegree) << s.out;
    EXPECT_NEAR(s.rig[kTilt], 0, 0.1 * kDegree) << s.out;
    EXPECT_NEAR(s.rig[kRoll], 0, 0.1 * kDegree) << s.out;
    for (int c : {kDistance, kVergence, kTilt, kRoll}) EXPECT_NEAR(s.actuals[c], s.rig[c], 1e-3) << c;
}

// A keyed distance is held: the solved rig keeps it at every frame, the scene takes its size from it,
// and the key is left as it was.
TEST(QvsSolveStereo, HoldsAKeyedInterocularDistance) {
    StereoSceneSpec spec;
    spec.chanMode[kDistance] = 1;
    spec.keyedDistance = 0.5;
    const StereoSolve s = Solve(spec);
    ExpectPaths(s, spec.frames);
    EXPECT_NEAR(s.actuals[kDistance], spec.keyedDistance, 0.002 * spec.keyedDistance) << s.out;
    EXPECT_EQ(s.rig[kDistance], spec.keyedDistance);
    EXPECT_NEAR(s.left.scale, spec.keyedDistance / spec.interocular,
                0.01 * spec.keyedDistance / spec.interocular);
    EXPECT_NEAR(s.rig[kVergence], spec.vergence, 0.1 * kDegree) << s.out;
}

// A moving object seen by both eyes, a copy on each, is solved to one world pose that carries its
// points where they are; the rig sets its size.
TEST(QvsSolveStereo, AnObjectSeenByBothEyesGetsOneWorldPose) {
    StereoSceneSpec spec;
    spec.movingObject = true;
    const StereoSolve s = Solve(spec);
    ExpectPaths(s, spec.frames);
    const StereoObjectErrors e = ObjectErrors(s.folder + "/out.qvs", spec, s.truth, s.left);
    EXPECT_LE(e.pointPosition, 0.01) << s.out;
    EXPECT_LE(e.gapPosition, 1e-3) << s.out;
    EXPECT_LE(e.gapAngleDeg, 0.05) << s.out;
}

// A point's zero-weighted trackers are solved together from both eyes to one point where the feature
// is, whichever eye's tracker is zero-weighted and whichever way the link between them runs, with no
// axis lock on either.
TEST(QvsSolveStereo, SolvesZeroWeightedPairsFromBothEyes) {
    const struct {
        const char* name;
        int eyes, links;
    } kCases[] = {
        {"both, the secondary links", 3, 1},
        {"both, the dominant links", 3, 2},
        {"both, linked both ways", 3, 3},
        {"the dominant, the secondary links", 1, 1},
        {"the dominant, it links", 1, 2},
        {"the secondary, it links", 2, 1},
        {"the secondary, the dominant links", 2, 2},
    };
    StereoSceneSpec spec;
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
        spec.zeroWeighted.push_back({5 * i, kCases[i].eyes, kCases[i].links});
    const StereoSolve s = Solve(spec);
    ExpectPaths(s, spec.frames);
    QvoI app{1, nullptr};
    ASSERT_EQ(app.Load((s.folder + "/out.qvs").c_str()), 0);
    LeafPhase reader(&app);
    const double size = std::fabs(s.left.scale) * s.truth.left.size;
    for (const StereoZeroWeighted& z : spec.zeroWeighted) {
        SCOPED_TRACE(kCases[z.point / 5].name);
        const TkInt left = z.point, right = z.point + spec.trackers;
        EXPECT_EQ(reader.GetTrackerIsSolved(left), 1);
        EXPECT_EQ(reader.GetTrackerIsSolved(right), 1);
        const Vector p = reader.GetTrackerSolvePos(left), q = reader.GetTrackerSolvePos(right);
        EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z);
        const Vector want = s.left.TruthToSolved(s.truth.left.points[z.point]);
        EXPECT_LE(std::hypot(p.x - want.x, p.y - want.y, p.z - want.z) / size, 0.005) << s.out;
    }
}

// Eyes too close together to separate are refused with a message, keyed or solved: a keyed distance
// of 0 by its value, a tiny rig by its start frame, which the eyes fit as well from one place. A keyed
// distance that only sets the scene's size is no such rig.
TEST(QvsSolveStereo, RefusesEyesTooCloseTogetherToSeparate) {
    const struct {
        const char* name;
        double interocular;
        double keyed;  // negative: the distance is solved
        const char* message;
    } kCases[] = {
        {"keyed 0", 0, 0, "Keyed interocular distance 0 at frame 0 cannot separate the eyes"},
        {"keyed 0 on a wide rig", 0.4, 0, "Keyed interocular distance 0 at frame 0 cannot separate the eyes"},
        {"keyed 0.001", 0.001, 0.001, "Keyed interocular distance refused: the eyes are too close together"},
        {"solved 0.001", 0.001, -1, "Stereo solve failed: the eyes are too close together"},
        {"solved 1e-6", 1e-6, -1, "Stereo solve failed: the eyes are too close together"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StereoSceneSpec spec;
        spec.interocular = c.interocular;
        if (c.keyed >= 0) {
            spec.chanMode[kDistance] = 1;
            spec.keyedDistance = c.keyed;
        }
        const StereoSolve s = Solve(spec, 1);
        EXPECT_NE(s.out.find(c.message), std::string::npos) << s.out;
    }
    StereoSceneSpec spec;
    spec.chanMode[kDistance] = 1;
    spec.keyedDistance = 0.001;
    const StereoSolve s = Solve(spec);
    ExpectPaths(s, spec.frames);
    EXPECT_NEAR(s.left.scale, spec.keyedDistance / spec.interocular,
                0.01 * spec.keyedDistance / spec.interocular);
}

// The largest iteration count of any bundle in a solve's messages.
int LargestBundle(const std::string& out) {
    const std::string mark = "Optimization complete, ";
    int largest = 0;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
        largest = std::max(largest, std::atoi(out.c_str() + at + mark.size()));
    return largest;
}

// With the distance solved, the rig's scale is free and the coordinate system pins it: the bundles
// converge about as fast as with the distance keyed, and close rigs come out right too.
TEST(QvsSolveStereo, SolvedDistanceRigsConvergeLikeKeyedOnes) {
    StereoSceneSpec keyedSpec;
    keyedSpec.chanMode[kDistance] = 1;
    keyedSpec.keyedDistance = keyedSpec.interocular;
    const int keyed = LargestBundle(Solve(keyedSpec).out);
    EXPECT_LE(keyed, 10);
    for (const double interocular : {0.4, 0.05, 0.01}) {
        SCOPED_TRACE(interocular);
        StereoSceneSpec spec;
        spec.interocular = interocular;
        const StereoSolve s = Solve(spec);
        ExpectPaths(s, spec.frames);
        EXPECT_NEAR(s.rig[kDistance] / s.left.scale, interocular, 0.05 * interocular) << s.out;
        EXPECT_EQ(s.out.find("crisp"), std::string::npos) << s.out;
        // A bundle far past the keyed one's count is crawling along a badly scaled direction; close rigs,
        // whose distance the images barely fix, take a few times as many.
        EXPECT_LE(LargestBundle(s.out), interocular == keyedSpec.interocular ? keyed + 2 : 6 * keyed)
            << s.out;
    }
}

}  // namespace
