#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../solver/SolverScene.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/Autoplace.h"
#include "Mave/Main/seeding/PALGroup.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PassThruPhase.h"

namespace {

constexpr int kGround = 25;  // a 5 x 5 grid, 1 unit apart, around the origin
constexpr int kCluster = 4;  // then trackers at (1, 1, 0), the densest place
constexpr int kAbove = 5;    // then trackers above the ground, over a tenth of all

std::vector<Vector> TrueLayout() {
    std::vector<Vector> points;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j) points.push_back({double(i), double(j), 0});
    for (int i = 0; i < kCluster; ++i) points.push_back({1, 1, 0});
    points.push_back({0.5, 0.3, 1.2});
    points.push_back({-1.3, 0.6, 0.8});
    points.push_back({1.6, -0.7, 2.0});
    points.push_back({-0.4, -1.7, 0.9});
    points.push_back({0.2, 1.4, 1.5});
    return points;
}

// Camera 0 with one solved tracker per point, in the seeded pose p -> (seedScale·p)·seedXf, and its
// solved path key at the first frame at cameraAt (also seeded).
struct PlacedScene {
    PlacedScene(const std::vector<Vector>& points, const Vector& cameraAt, double seedScale,
                const Transform& seedXf) {
        s.SetI(1, 0, 68, 10);
        for (const Vector& p : points) {
            const TkInt t = s.app.NewTracker(0);
            pass.SetTrackerSolvePos(t, vecops::Map(vecops::Scale(seedScale, p), seedXf), 1);
            trackers.push_back(t);
        }
        Transform camera = seedXf;
        const Vector c = vecops::Map(vecops::Scale(seedScale, cameraAt), seedXf);
        camera.t[0] = c.x;
        camera.t[1] = c.y;
        camera.t[2] = c.z;
        for (int f = 0; f < 10; ++f) pass.SetObjSolveTrans(0, f, camera, 2, 0x3f3f);
    }
    Vector Pos(int i) { return pass.GetTrackerSolvePos(trackers[i]); }

    SolverScene s;
    PassThruPhase pass{&s.app};
    std::vector<TkInt> trackers;
};

const Transform kSeed = [] {
    Transform xf = AlignRotation(0.3, -0.2, 0.9);
    xf.t[0] = 4;
    xf.t[1] = -3;
    xf.t[2] = 7;
    return xf;
}();

const Transform kIdentity = AlignRotation(0, 0, 0);

// The ground becomes z = 0 with the rows of the grid along the axes, the cluster at the origin, the
// trackers above the ground on the old +z side, and the 85th-percentile radius of the ground at
// 40 units; the ground trackers are locked and selected. Seen from below, the normal points down to
// the camera and the new z axis is turned back up with the x axis.
TEST(Autoplace, PutsASolvedSceneOnItsGroundPlane) {
    const struct {
        const char* name;
        Vector camera;
        double seedScale;
        const Transform& seedXf;
    } kCases[] = {
        {"seeded pose and size, seen from above", {-3, -6, 3}, 2.7, kSeed},
        {"seen from below", {-3, -6, -3}, 1, kIdentity},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PlacedScene scene(TrueLayout(), c.camera, c.seedScale, c.seedXf);
        Autoplace place(&scene.pass);
        ASSERT_EQ(place.Place(0, nullptr, 0), 1);
        EXPECT_EQ(place.nInliers, kGround + kCluster);

        // The kernel peak moves a little with the trackers near the cluster's coordinates.
        const Vector origin = scene.Pos(kGround);
        for (double v : {origin.x, origin.y, origin.z}) EXPECT_NEAR(v, 0, 1e-3);
        const double spacing = vecops::Length(vecops::Sub(scene.Pos(1), scene.Pos(0)));
        std::vector<double> radii;
        for (int i = 0; i < kGround + kCluster; ++i) {
            SCOPED_TRACE(i);
            const Vector p = scene.Pos(i);
            EXPECT_NEAR(p.z, 0, 1e-9);
            EXPECT_NEAR(p.x / spacing, std::round(p.x / spacing), 1e-3) << "rows along the axes";
            EXPECT_NEAR(p.y / spacing, std::round(p.y / spacing), 1e-3);
            radii.push_back(std::hypot(p.x, p.y));
            EXPECT_EQ(scene.pass.GetTrackerAxisLock(scene.trackers[i]) & 7, 7);
            EXPECT_TRUE(scene.pass.IsSelected(scene.trackers[i]));
            EXPECT_NEAR(scene.pass.GetTrackerSeedPos(scene.trackers[i]).x, p.x, 1e-9);
        }
        std::sort(radii.begin(), radii.end());
        EXPECT_NEAR(radii[static_cast<int>(0.85 * radii.size())], 40, 1e-3);
        for (int i = kGround + kCluster; i < kGround + kCluster + kAbove; ++i) {
            EXPECT_GT(scene.Pos(i).z, 0);
            EXPECT_FALSE(scene.pass.IsSelected(scene.trackers[i]));
        }
    }
}

// Two trackers linked at distance 10, 2 units apart in the layout, set the size: the grid spacing
// becomes 5.
TEST(Autoplace, DistanceConstraintsSetTheSize) {
    std::vector<Vector> points = TrueLayout();
    points.push_back({3, 3, 0.5});
    points.push_back({3, 5, 0.5});
    PlacedScene scene(points, {-3, -6, 3}, 2.7, kSeed);
    const TkInt a = scene.trackers[points.size() - 2], b = scene.trackers.back();
    scene.pass.SetTrackerLink(a, b);
    scene.s.SetD(2, a, 25, 10);
    Autoplace place(&scene.pass);
    ASSERT_EQ(place.Place(0, nullptr, 0), 1);
    EXPECT_NEAR(vecops::Length(vecops::Sub(scene.Pos(1), scene.Pos(0))), 5, 1e-9);
    EXPECT_NEAR(
        vecops::Length(vecops::Sub(scene.Pos(int(points.size()) - 2), scene.Pos(int(points.size()) - 1))), 10,
        1e-9);
    EXPECT_EQ(scene.pass.GetTrackerLink(a), b) << "a link at a distance is kept";
}

TEST(Autoplace, TrialCounts) {
    const struct {
        const char* name;
        int usable, selected, selectedOnly;
        int trials;
    } kCases[] = {
        {"six trackers: 6·5·4 is above 60 and 6·4 below", 6, 0, 0, 60},
        {"twenty trackers: 20·18", 20, 0, 0, 360},
        {"three selected, selected only: every trial the same triple", 8, 3, 1, 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector> points;
        for (int k = 0; k < c.usable; ++k) points.push_back({double(k % 5), double(k / 5), 0.01 * (k % 3)});
        PlacedScene scene(points, {-3, -6, 3}, 1, kIdentity);
        for (int k = 0; k < c.selected; ++k) scene.pass.SetSelected(scene.trackers[2 * k + 1], 1);
        Autoplace place(&scene.pass);
        place.Place(0, nullptr, c.selectedOnly);
        EXPECT_EQ(place.trials.count, c.trials);
        if (!c.selectedOnly) continue;
        for (int t = 0; t < place.trials.count; ++t)
            EXPECT_TRUE(place.trials[t].i == 0 && place.trials[t].j == 1 && place.trials[t].k == 2);
    }
}

// Cases that place nothing leave the scene as it was, the trackers' constraints included.
TEST(Autoplace, FailuresChangeNothing) {
    enum Setup { kMovingObject, kTripod, kFiveUsable, kTwoSelected };
    const struct {
        const char* name;
        Setup setup;
    } kCases[] = {
        {"a moving object", kMovingObject},
        {"a tripod camera", kTripod},
        {"five usable trackers", kFiveUsable},
        {"two selected trackers in selected-only mode", kTwoSelected},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector> points = TrueLayout();
        if (c.setup == kFiveUsable) points.resize(5);
        PlacedScene scene(points, {-3, -6, 3}, 1, kIdentity);
        const TkInt locked = scene.s.app.NewTracker(0), linked = scene.s.app.NewTracker(0);
        scene.pass.SetTrackerAxisLock(locked, 7);
        scene.pass.SetTrackerLink(linked, scene.trackers[0]);
        Pint target = 0;
        if (c.setup == kMovingObject) target = scene.s.AddObject();
        if (c.setup == kTripod) scene.s.Mode(0, kSolveTripod);
        for (int k : {0, 1}) scene.pass.SetSelected(scene.trackers[k], c.setup == kTwoSelected);
        Autoplace place(&scene.pass);
        EXPECT_EQ(place.Place(target, nullptr, c.setup == kTwoSelected), 0);
        EXPECT_EQ(scene.pass.GetTrackerAxisLock(locked) & 7, 7);
        EXPECT_EQ(scene.pass.GetTrackerLink(linked), scene.trackers[0]);
        const Vector p = scene.Pos(2);
        EXPECT_EQ(p.x, points[2].x);
        EXPECT_EQ(p.z, points[2].z);
    }
}

// Most of the plane's trackers at one place make its 85th-percentile radius 0: the size is kept.
TEST(Autoplace, CoincidentPlaneTrackersKeepTheSize) {
    std::vector<Vector> points(20, Vector{0, 0, 0});
    points.push_back({1, 0, 0});
    points.push_back({0, 1, 0});
    PlacedScene scene(points, {-3, -6, 3}, 2, kSeed);
    Autoplace place(&scene.pass);
    ASSERT_EQ(place.Place(0, nullptr, 0), 1);
    for (int i = 0; i < 22; ++i)
        for (double v : {scene.Pos(i).x, scene.Pos(i).y, scene.Pos(i).z}) EXPECT_TRUE(std::isfinite(v)) << i;
    EXPECT_NEAR(vecops::Length(vecops::Sub(scene.Pos(20), scene.Pos(21))), 2 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(scene.Pos(21).z, 0, 1e-9);
}

}  // namespace
