/*
 * Checks how a planar tracker stores and reads back its corners, key frames and reference aspect.
 * Each test builds its own scene, adds trackers, writes corners or keys and then reads the results
 * through the scene's getters. Trackers persist within a scene, so later steps of a test depend on
 * the keys, direction and history set earlier.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/planar/ZPlanarPose.h"
#include "tests/Mave/Main/planar/PlanarTrackerScene.h"

namespace {

constexpr int kFlag3D = 1;

// Gives every listed frame a distinct key: corner i gets x = 0.1 i and y = 0.01 f, so corner 2 at
// frame 30 reads (0.2, 0.3).
void SetKeys(PlanarScene& scene, TkInt t, std::initializer_list<int> frames) {
    for (int f : frames)
        for (int i = 0; i < 4; ++i) scene.SetPlanarKeyCorner(i, t, f, {0.1 * i, 0.01 * f});
}

}  // namespace

TEST(PlanarCorners, PoseCornersRoundTripThroughTheRecordAndGiveTheReferenceAspect) {
    PlanarScene scene(160, 120);
    const double aspect = 160.0 / 120.0;
    const ZPlanarPose kPoses[] = {
        {{0.1, -0.05, 0.3, -0.2, 0.5, 0.6, 1.3, 0.8}},
        {{-0.2, 0.15, -0.35, 0.25, 0.4, 0.9, 0.7, 1.2}},
        {{0.05, 0.1, 0.2, 0.1, -2.5, 0.5, 1.8, 0.5}},
    };
    const TkInt t = scene.AddPlanar(kFlag3D);
    int f = 3;
    for (const ZPlanarPose& pose : kPoses) {
        SCOPED_TRACE(f);
        Vector corners[4], stored[4], again[4];
        ZDecodePose(&pose, aspect, corners, nullptr);
        scene.SetPlanarCorners(t, f, corners);
        QvPoint uv[4];
        int is3D = 0;
        scene.GetPlanarCorners(t, f, stored, &is3D, uv);
        EXPECT_EQ(is3D, 1);
        for (int i = 0; i < 4; ++i) {
            // The homogeneous values must come back bit for bit; only the image positions go
            // through a division and get a rounding tolerance.
            EXPECT_EQ(stored[i].x, corners[i].x);
            EXPECT_EQ(stored[i].z, corners[i].z);
            EXPECT_DOUBLE_EQ(uv[i].x, corners[i].x / corners[i].z);
            EXPECT_DOUBLE_EQ(uv[i].y, corners[i].y / corners[i].z);
        }
        ZPlanarPose found;
        // The recovered pose is judged by the picture it decodes to, after dividing by w, so a
        // common scale of the corners does not matter.
        ASSERT_NE(ZDeterminePose(uv, aspect, &found), 0);
        ZDecodePose(&found, aspect, again, nullptr);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(again[i].x / again[i].z, uv[i].x, 1e-9);
            EXPECT_NEAR(again[i].y / again[i].z, uv[i].y, 1e-9);
        }
        // The aspect is taken at the mask frame, so it must move along with f: the three frames
        // hold aspects 1.3, 0.7 and 1.8.
        scene.SetInt(t, kTrkMaskFrame, f);
        EXPECT_NEAR(scene.GetPlanarRefAspect(t), pose.p[6], 1e-9);
        ++f;
    }
    // Frames before those written read the prototype.
    Vector first[4];
    scene.GetPlanarCorners(t, 0, first, nullptr, nullptr);
    EXPECT_EQ(first[3].x, 0.0);
    EXPECT_EQ(first[3].z, 0.0);
}

TEST(PlanarCorners, ImagePositionsOfStoredCorners) {
    PlanarScene scene(160, 120);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vector corners[4] = {{0.4, 0.2, 2}, {0.3, -0.1, 0}, {0.5, 0.5, nan}, {-0.2, 0.6, 0.5}};
    const struct {
        int flags;
        QvPoint want[3];
    } kCases[] = {
        {kFlag3D, {{0.2, 0.1}, {0.3, -0.1}, {nan, nan}}},  // w 0 leaves (x, y); NaN divides
        {0, {{0.4, 0.2}, {0.3, -0.1}, {0.5, 0.5}}},
    };
    for (const auto& k : kCases) {
        const TkInt t = scene.AddPlanar(k.flags);
        scene.SetPlanarCorners(t, 7, corners);
        QvPoint uv[4];
        scene.GetPlanarCorners(t, 7, nullptr, nullptr, uv);
        for (int i = 0; i < 3; ++i) {
            // NaN compares unequal even to itself, so this case needs isnan.
            if (std::isnan(k.want[i].x)) {
                EXPECT_TRUE(std::isnan(uv[i].x));
                continue;
            }
            EXPECT_DOUBLE_EQ(uv[i].x, k.want[i].x) << k.flags << " corner " << i;
            EXPECT_DOUBLE_EQ(uv[i].y, k.want[i].y) << k.flags << " corner " << i;
        }
    }
}

TEST(PlanarCorners, KeyFramesAndReferenceFrames) {
    PlanarScene scene(160, 120);
    const TkInt t = scene.AddPlanar(kFlag3D);
    EXPECT_EQ(scene.GetPlanarLastKeyFrame(t, 20), -1);
    SetKeys(scene, t, {30, 10});
    // Direction 0 takes the nearest key at or before the frame, direction 1 the nearest at or
    // after it. Where that side has no key, the nearest on the other side serves: frame 5 gives 10
    // and frame 40 gives 30 either way.
    const struct {
        int direction, frame, want;
    } kCases[] = {{0, 20, 10}, {0, 5, 10}, {0, 30, 30}, {0, 40, 30}, {1, 20, 30}, {1, 40, 30}, {1, 5, 10}};
    for (const auto& k : kCases) {
        scene.SetInt(t, kTrkDirection, k.direction);
        EXPECT_EQ(scene.GetPlanarLastKeyFrame(t, k.frame), k.want) << k.direction << " at " << k.frame;
        EXPECT_EQ(scene.GetPlanarRefFrame(t, k.frame), k.want);
    }
    // Key corners are read only at their keys.
    EXPECT_DOUBLE_EQ(scene.GetPlanarKeyCorner(2, t, 30).x, 0.2);
    EXPECT_DOUBLE_EQ(scene.GetPlanarKeyCorner(2, t, 30).y, 0.3);
    EXPECT_EQ(scene.GetPlanarKeyCorner(2, t, 20).x, 0.0);
    EXPECT_EQ(scene.GetPlanarKeyCorner(2, t, 20).y, 0.0);
    // Writing key corners leaves the search corners at zero.
    EXPECT_EQ(scene.GetPlanarSearchCorner(0, t, 30).x, 0.0);
    // A locked tracker ignores the new key; had it been stored, frame 50 would return itself.
    scene.SetInt(t, kTrkLocked, 1);
    scene.SetPlanarKeyCorner(0, t, 50, {0.5, 0.5});
    EXPECT_EQ(scene.GetPlanarLastKeyFrame(t, 50), 30);

    // A Tulmo-kind tracker follows its previous tracked frame.
    const TkInt tulmo = scene.AddPlanar(kFlag3D, kTrackerTulmo);
    SetKeys(scene, tulmo, {10, 30});
    // Frame 19 has no history yet, so the preceding key is used.
    EXPECT_EQ(scene.GetPlanarRefFrame(tulmo, 20), 10);
    scene.SetTrackerHistory(tulmo, 19, 7, {0.1, 0.1}, 0.5, 1);
    EXPECT_EQ(scene.GetPlanarRefFrame(tulmo, 20), 19);
    EXPECT_EQ(scene.GetPlanarRefFrame(tulmo, 30), 30);
    // At the shot's first frame it tests the frame itself.
    SetKeys(scene, tulmo, {5});
    // No key lies before frame 0, so the first one, now 5, is used until frame 0 has history.
    EXPECT_EQ(scene.GetPlanarRefFrame(tulmo, 0), 5);
    scene.SetTrackerHistory(tulmo, 0, 7, {0.1, 0.1}, 0.5, 1);
    EXPECT_EQ(scene.GetPlanarRefFrame(tulmo, 0), 0);
}

TEST(PlanarCorners, ReferenceAspectFromTheCornersWithoutAPose) {
    PlanarScene scene(200, 100);  // image aspect 2
    const TkInt t = scene.AddPlanar(0);
    // One unit wide and high in normalised coordinates is 100 x 50 pixels here, hence the aspect
    // 2.
    const Vector square[4] = {{-0.5, -0.5, 1}, {0.5, -0.5, 1}, {-0.5, 0.5, 1}, {0.5, 0.5, 1}};
    scene.SetPlanarCorners(t, 0, square);
    EXPECT_DOUBLE_EQ(scene.GetPlanarRefAspect(t), 2.0);
    const TkInt empty = scene.AddPlanar(0);
    // With no corners written the result is 1, not the image aspect.
    EXPECT_EQ(scene.GetPlanarRefAspect(empty), 1.0);
}
