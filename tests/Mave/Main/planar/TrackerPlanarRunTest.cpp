#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/planar/ZPlanarPose.h"
#include "Mave/Main/planar/ZPlanarSearchGrid.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/tracker/RunTrackerTask.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/PlanarRunScene.h"

namespace {

constexpr int kW = kRunW, kH = kRunH;
constexpr double kAspect = double{kW} / kH;
constexpr double kDeg = kRunDeg;
constexpr double kFov = kRunFov;
constexpr int kFrames = 21;
// The sanitizers' builds run the planar searches many times slower: the pool comparison follows fewer
// frames there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kFollowFrames = 4;
#else
constexpr int kFollowFrames = kFrames;
#endif

// The true corners of frame f: a 2D quad turned, grown and moved a little more each frame, or a posed
// rectangle tilting and turning in space.
void TrueCorners(bool is3D, int f, Vector c[4]) {
    if (is3D) {
        const ZPlanarPose pose{{0.03 * std::sin(0.2 * f) + 0.005 * f, -0.02 + 0.006 * f,
                                (12 + 0.4 * f) * kDeg, (-6 + 0.3 * f) * kDeg, (5 + 0.5 * f) * kDeg,
                                0.55 * (1 + 0.004 * f), 1.3, std::tan(kFov / 2)}};
        ZDecodePose(&pose, kAspect, c, nullptr);
        return;
    }
    MovingQuadCorners(f, kW, kH, c);
}

// The moving plane of TrueCorners.
struct MovingPlane : RunScene {
    explicit MovingPlane(bool is3D, int frameCount = kFrames)
        : RunScene(is3D, frameCount, {[is3D](int f, Vector c[4]) { TrueCorners(is3D, f, c); }, {}}) {}
};

}  // namespace

TEST(TrackerPlanarRun, FollowsThePlaneToATenthOfAPixelOnEveryPool) {
    for (bool is3D : {false, true}) {
        SCOPED_TRACE(is3D ? "3D" : "2D");
        std::vector<Vector> first;
        ForEachPool([&](PoolKind pool) {
            SCOPED_TRACE(PoolName(pool));
            MovingPlane scene(is3D, kFollowFrames);
            const std::vector<int> outcomes = scene.Run();
            EXPECT_EQ(outcomes[0], 15);
            for (int f = 1; f < kFollowFrames; ++f) EXPECT_EQ(outcomes[f], 7) << f;
            double mean, worst;
            scene.Errors(&mean, &worst);
            EXPECT_LT(mean, 0.1);
            EXPECT_LT(worst, 0.3);
            std::vector<Vector> all;
            for (int f = 0; f < kFollowFrames; ++f) {
                Vector c[4];
                scene.app.GetPlanarCorners(scene.t, f, c, nullptr, nullptr);
                all.insert(all.end(), c, c + 4);
            }
            if (pool == PoolKind::kNone) {
                first = all;
                return;
            }
            ASSERT_EQ(all.size(), first.size());
            for (size_t i = 0; i < all.size(); ++i) {
                EXPECT_EQ(all[i].x, first[i].x) << i;
                EXPECT_EQ(all[i].y, first[i].y) << i;
                EXPECT_EQ(all[i].z, first[i].z) << i;
            }
        });
    }
}

TEST(TrackerPlanarRun, DisabledFramesAreSkippedAndTrackingGoesOn) {
    MovingPlane scene(false);
    scene.app.SetTrackerEnable(scene.t, 6, 0);
    scene.app.SetTrackerEnable(scene.t, 8, 1);
    Vector before[4];
    scene.app.GetPlanarCorners(scene.t, 6, before, nullptr, nullptr);
    const std::vector<int> outcomes = scene.Run();
    EXPECT_EQ(outcomes[6], 1);
    EXPECT_EQ(outcomes[7], 1);
    EXPECT_EQ(outcomes[8], 7);
    TrackerHistory stored;
    ReadElement(&scene.app, kTrkTrackerRoot, scene.t, kTrkHistory, 6, &stored, sizeof stored);
    EXPECT_EQ(stored.status, 1);
    EXPECT_EQ(stored.u, 0.0f);
    Vector after[4];
    scene.app.GetPlanarCorners(scene.t, 6, after, nullptr, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_TRUE(scene.app.GetTrackerEnable(scene.t, 8));
    double mean, worst;
    scene.Errors(&mean, &worst);
    EXPECT_LT(mean, 0.1);
}

TEST(TrackerPlanarRun, LostFrameKeepsItsCornersAndLockedTrackerWritesNothing) {
    MovingPlane scene(false);
    scene.app.frames.Forget(5);
    const std::vector<int> outcomes = scene.Run();
    EXPECT_EQ(outcomes[5], 1);
    EXPECT_EQ(outcomes[6], 7);
    Vector c[4];
    scene.app.GetPlanarCorners(scene.t, 5, c, nullptr, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i].z, 0) << i;

    scene.app.SetInt(scene.t, kTrkLocked, 1);
    scene.app.frames.Forget(9);
    EXPECT_EQ(scene.app.RunTracker(scene.t, 9, nullptr, nullptr, 0), 7);
    EXPECT_EQ(scene.app.GetTrackerOutcome(scene.t, 9), 7);
}

TEST(TrackerPlanarRun, KeyIntervalMakesKeysAndCountsThem) {
    MovingPlane scene(true);
    scene.app.SetInt(scene.t, kTrkKeyInterval, 5);
    int keys = 0;
    const std::vector<int> outcomes = scene.Run(&keys);
    EXPECT_EQ(keys, 4);
    for (int f = 0; f < kFrames; ++f) EXPECT_EQ(outcomes[f], f % 5 == 0 ? 15 : 7) << f;
    EXPECT_EQ(scene.app.GetPlanarLastKeyFrame(scene.t, 20), 20);
    // A key's corners are stored through its pose: homogeneous, as the search gives them.
    Vector c[4], truth[4];
    scene.app.GetPlanarCorners(scene.t, 10, c, nullptr, nullptr);
    TrueCorners(true, 10, truth);
    for (int i = 0; i < 4; ++i) EXPECT_LT(RunCornerError(c[i], truth[i]), 0.3) << i;
}

// The kind-6 run has no matcher: its frames are never tracked, and a quad that reaches the shot's edge
// switches the tracker off there. Its keys keep w = 1 corners whatever the 3D flag says.
TEST(TrackerPlanarRun, KindSixIsNeverTrackedAndIsSwitchedOffAtTheEdge) {
    if (!colormap_manager) colormap_manager = new ColorMapManager;  // the shot's region of interest
    MovingPlane scene(false);
    PlanarScene& app = scene.app;
    const TkInt inside = scene.t, edge = app.AddPlanar(7, kTrackerTulmo);
    app.SetInt(inside, kTrkKind, kTrackerTulmo);
    app.SetInt(inside, kTrkPlanarFlags, 7);
    const double quad[4][2] = {{0, 20}, {kW - 2, 20}, {0, 200}, {kW - 2, 200}};
    for (int i = 0; i < 4; ++i) app.SetPlanarKeyCorner(i, edge, 0, {app.U(quad[i][0]), app.V(quad[i][1])});
    for (TkInt t : {inside, edge}) {
        SCOPED_TRACE(t == edge ? "at the edge" : "inside");
        EXPECT_EQ(app.RunTracker(t, 0, nullptr, nullptr, 0), 15);
        Vector c[4];
        app.GetPlanarCorners(t, 0, c, nullptr, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i].z, 1) << i;
        EXPECT_EQ(app.RunTracker(t, 1, nullptr, nullptr, 0), 1);
        TrackerHistory stored;
        ReadElement(&app, kTrkTrackerRoot, t, kTrkHistory, 1, &stored, sizeof stored);
        EXPECT_EQ(stored.status, 1);
        app.GetPlanarCorners(t, 1, c, nullptr, nullptr);
        EXPECT_EQ(c[0].z, 0);
        EXPECT_EQ(app.GetTrackerEnable(t, 1), t == edge ? 0 : 1);
    }
}

// The plane's left third as a second planar tracker in front of the first, both tracked at once on the
// pool: the one behind reads the corners of the one in front while another thread writes them (the thread
// sanitizer's build checks that those reads are locked).
TEST(TrackerPlanarRun, TrackersOnThePoolReadTheirOccludersSafely) {
    if (!colormap_manager) colormap_manager = new ColorMapManager;  // the task reads regions of interest
    constexpr int kRunFrames = kFollowFrames < 6 ? kFollowFrames : 6;
    MovingPlane scene(false, kRunFrames);
    PlanarScene& app = scene.app;
    const TkInt front = app.AddPlanar(6);
    app.SetInt(front, kTrkRefinement, 1);
    KeyAccessor(2, &app, kTrkTrackerRoot, front, kTrkSearchChannel)
        .SetKeyPt(0, {16.0 * 2 / kW, 16.0 * 2 / kH});
    Vector c[4];
    TrueCorners(false, 0, c);
    const QvPoint third[4] = {{c[0].x, c[0].y},
                              {(2 * c[0].x + c[1].x) / 3, (2 * c[0].y + c[1].y) / 3},
                              {c[2].x, c[2].y},
                              {(2 * c[2].x + c[3].x) / 3, (2 * c[2].y + c[3].y) / 3}};
    for (int i = 0; i < 4; ++i) app.SetPlanarKeyCorner(i, front, 0, third[i]);
    for (const auto& [t, layer] : {std::pair<TkInt, RUID>{scene.t, 10}, {front, 20}})
        app.Set(DT_RUID, &layer, 8, kTrkTrackerRoot, t, kTrkLayerOrder);
    Tab<TkInt> list;
    list.Append(scene.t);
    list.Append(front);
    WithPool(PoolKind::kMany, [&] {
        for (int f = 0; f < kRunFrames; ++f) {
            RunTrackerTask task(&app, -1, f, list);
            task_server->Run(&task, 0, list.count, 1);
        }
    });
    for (TkInt t : {scene.t, front})
        for (int f = 0; f < kRunFrames; ++f) EXPECT_TRUE(app.GetTrackerOutcome(t, f) & 4) << t << " " << f;
    double mean, worst;
    scene.Errors(&mean, &worst);
    EXPECT_LT(mean, 0.1);
}
