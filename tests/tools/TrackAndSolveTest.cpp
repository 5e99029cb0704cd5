// From rendered footage to a solved camera: qvs-track follows pattern trackers keyed on the first frame
// of a ray-cast shot, then qvs-solve recovers the camera path from what they tracked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "RenderedShot.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SolveSceneBuilder.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"

namespace {

// The scene's data is addressed by root, item and field; these roots pick objects, shots and
// trackers in the Set, KeyAccessor and GetQuickListPtr calls below.
constexpr int kObjectRoot = 3, kShotRoot = 1, kTrackerRoot = 2;
constexpr int kSolveModeField = 15;
// Both are lengths in pixels. WriteTrackScene scales them by 2 / side of the frame, so in a frame
// 640 pixels wide 10 becomes 0.03125 and 12 becomes 0.0375.
constexpr int kHalfBoxPixels = 10, kSearchPixels = 12;

// The scene to track: shot 0 on the rendered frames, camera 0 solved from scratch, and a pattern tracker
// keyed at frame 0 on each feature's projection.
std::string WriteTrackScene(const RenderedShot& shot, const std::string& folder) {
    QvoI app(1, nullptr);
    app.NewScene();
    ++app.undoSuppress;
    const std::string file = shot.FramePath(folder, 0);
    // The size counts the terminating zero, so the stored name stays a C string.
    app.Set(DT_STR, file.c_str(), static_cast<int>(file.size() + 1), kShotRoot, 0, shotf::kFileName);
    // Frames count from 0: a shot of 30 frames has last frame 29 and image count 30.
    const int last = shot.frames - 1, mode = kSolveAuto;
    app.Set(DT_INT, &last, 4, kShotRoot, 0, shotf::kLastFrame);
    app.Set(DT_INT, &shot.frames, 4, kShotRoot, 0, shotf::kImageCount);
    app.Set(DT_INT, &mode, 4, kObjectRoot, 0, kSolveModeField);
    for (const Vector& p : shot.features) {
        QvPoint uv;
        shot.Project(p, 0, &uv);
        // Trackers are made in the order of the features, and TrackErrors relies on it: it
        // compares tracker t with feature t.
        const TkInt t = app.NewTracker(0);
        const int kind = kTrackerPattern;
        app.Set(DT_INT, &kind, 4, kTrackerRoot, t, kTrkKind);
        app.SetTrackerEnable(t, 0, 1);
        app.SetTrackerKey(t, 0, uv, 1);
        // Each axis is divided by its own side, so the box stays square in pixels when the frame
        // is not.
        KeyAccessor(2, &app, kTrackerRoot, t, kTrkSizeChannel)
            .SetKeyPt(0, {2.0 * kHalfBoxPixels / shot.width, 2.0 * kHalfBoxPixels / shot.height});
        KeyAccessor(2, &app, kTrackerRoot, t, kTrkSearchChannel)
            .SetKeyPt(0, {2.0 * kSearchPixels / shot.width, 2.0 * kSearchPixels / shot.height});
    }
    const std::string path = folder + "/track.qvs";
    // An ASSERT cannot be used in a function that returns a value; after a failed save the test
    // goes on and still counts as failed.
    EXPECT_TRUE(scenefiles::SaveTree(*app.root, path));
    return path;
}

// The pixel errors of every tracked position against the features' projections; lost ones counted.
std::vector<double> TrackErrors(const std::string& path, const RenderedShot& shot, int* lost) {
    Scene scene;
    EXPECT_EQ(scene.Load(path.c_str()), 0);
    std::vector<double> errors;
    for (int t = 0; t < static_cast<int>(shot.features.size()); ++t)
        for (int f = 0; f < shot.frames; ++f) {
            // The zeroed history has status 0, so a frame with nothing stored fails the bit test
            // below and counts as lost.
            TrackerHistory h{};
            const void* stored = scene.GetQuickListPtr(DT_SN_HIST, sizeof h, kTrackerRoot, t, kTrkHistory, f);
            if (stored) std::memcpy(&h, stored, sizeof h);
            // Only the bit of value 4 decides: status 5 is measured, status 3 is lost.
            if (!(h.status & 4)) {
                ++*lost;
                continue;
            }
            QvPoint truth;
            shot.Project(shot.features[t], f, &truth);
            // Both points go to pixels before the subtraction, so offsets of 0.06 and 0.08 pixels
            // give an error of 0.1 pixel.
            const QvPoint at = PixelOf({h.u, h.v}, shot.width, shot.height);
            const QvPoint want = PixelOf(truth, shot.width, shot.height);
            errors.push_back(std::hypot(at.x - want.x, at.y - want.y));
        }
    // Lost positions leave no entry here, so good statistics alone could come from a few surviving
    // frames; the caller has to check lost as well.
    return errors;
}

// Each stage reads the file the one before it wrote, so a stage that fails to run ends the test
// with an ASSERT, while accuracy limits use EXPECT and are all reported together.
TEST(TrackAndSolve, RenderedShotIsTrackedThenSolved) {
    const std::string folder = scenefiles::TestFolder();
    const RenderedShot shot;
    ASSERT_GE(shot.features.size(), 16u);
    // Points that all lie in one plane are a degenerate case for recovering a camera from scratch,
    // so the shot must also offer features with z above 0.
    const auto offGround =
        std::count_if(shot.features.begin(), shot.features.end(), [](const Vector& p) { return p.z > 0; });
    ASSERT_GE(offGround, 3) << "the boxes lift some features off the ground plane";
    ASSERT_TRUE(shot.WriteFrames(folder));

    const std::string tracked = folder + "/tracked.qvs";
    std::string out;
    ASSERT_EQ(
        RunTool(std::string(QVS_TRACK) + " " + WriteTrackScene(shot, folder) + " " + tracked + " --threads 4",
                &out),
        0)
        << out;
    // TrackErrors only adds to lost, so it has to start at 0.
    int lost = 0;
    const ErrorStats stats = StatsOf(TrackErrors(tracked, shot, &lost));
    EXPECT_EQ(lost, 0);
    EXPECT_LT(stats.mean, 0.1);
    EXPECT_LT(stats.p95, 0.3);

    const std::string solved = folder + "/solved.qvs";
    // Emptied so that a failing solve does not print the tracker's output too.
    out.clear();
    ASSERT_EQ(
        RunTool("HOME='" + folder + "' " + QVS_SOLVE + " " + tracked + " " + solved + " --threads 4", &out),
        0)
        << out;
    SolveSceneTruth truth;
    truth.pos = shot.camPos;
    truth.rot = shot.camRot;
    truth.size = shot.sceneSize;
    const SolveResult result = ReadSolveResult(solved, truth);
    ASSERT_TRUE(result.loaded);
    EXPECT_EQ(result.solvedFrames, shot.frames);
    EXPECT_LT(result.hpixError, 0.3);
    EXPECT_LT(result.worstPosition, 0.01) << out;  // a hundredth of the scene after the alignment
    EXPECT_LT(result.worstAngleDeg, 0.1);
    // The field of view is in radians: the tolerance of 0.005 is about 0.29 degrees.
    EXPECT_NEAR(result.fov, shot.fovRad, 0.005);
}

}  // namespace
