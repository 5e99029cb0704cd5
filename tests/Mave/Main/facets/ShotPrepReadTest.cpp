/*
 * Checks reads of a shot's image preparation settings: keyed levels, region and blur at a given
 * frame, and the tone curves' control points. For the curves, ShotAdjustForKurveCornerType turns
 * points into knot lists, repeating a point where the curve should have a corner.
 */
#include <gtest/gtest.h>

#include "FacetScene.h"
#include "Mave/Main/facets/KeyAccessor.h"

namespace {

class ShotPrepRead : public ::testing::Test {
  protected:
    // Replaces the keys of a three-value channel.
    void WriteKeys(int field, std::initializer_list<std::pair<int, GenKey>> keys) {
        // A new shot already has keys from its reset, so they are removed first. The frame inside
        // each given GenKey is overwritten by the number paired with it.
        scene.Delete(scene.GetCount(1, shot, field), 1, shot, field, 0);
        int e = 0;
        for (const auto& k : keys) {
            GenKey key = k.second;
            key.frame = k.first;
            scene.Set(DT_GENKEY, &key, sizeof key, 1, shot, field, e++);
        }
    }

    FacetScene scene;
    ShInt shot = scene.NewShot();
};

TEST_F(ShotPrepRead, LevelsAndRegionSayWhetherAKeyIsAtTheFrame) {
    WriteKeys(shotf::kLevels, {{10, {{0.1, 0.4, 0.9}, 0, 1}}, {20, {{0.3, 0.6, 1.1}, 0, 1}}});
    double black, mid, white;
    // Frame 15 is halfway between the keys: black is (0.1 + 0.3) / 2 = 0.2 and white (0.9 + 1.1) /
    // 2 = 1.0. The result is 0 because no key lies on that frame.
    EXPECT_EQ(scene.GetShotPreLevel(shot, 15, black, mid, white), 0);
    EXPECT_NEAR(black, 0.2, 1e-12);
    EXPECT_NEAR(white, 1.0, 1e-12);
    EXPECT_EQ(scene.GetShotPreLevel(shot, 20, black, mid, white), 1);
    EXPECT_EQ(mid, 0.6);

    DRect region;
    EXPECT_EQ(scene.GetShotPreROI(shot, 0, region), 1);  // the reset's keys
    EXPECT_EQ(region.right, 1.0);
    // Without keys the read falls back to the full region and reports no key.
    WriteKeys(shotf::kRoiFirst, {});
    EXPECT_EQ(scene.GetShotPreROI(shot, 3, region), 0);
    EXPECT_EQ(region.left, 0.0);
    EXPECT_EQ(region.bottom, 1.0);
    EXPECT_EQ(scene.GetShotPreBlur(shot, 5), 0.0);
}

TEST_F(ShotPrepRead, CornersDoubleInnerKnotsOnly) {
    Tab<QvPoint> points;
    Tab<double> xs, ys;
    scene.GetShotPreKurveCPs(shot, 4, 0, points);
    ASSERT_EQ(points.count, 2);
    EXPECT_EQ(points[0].y, 1.0);  // curve 4 starts flat at 1
    scene.ShotAdjustForKurveCornerType(shot, 4, points, xs, ys);
    EXPECT_EQ(xs.count, 2);  // both ends are corners, never doubled

    // Four points, corners at 1 and 2: six knots.
    for (const QvPoint& p : {QvPoint{0.25, 0.3}, QvPoint{0.75, 0.6}}) points.Append(p);
    const char corner = 1;
    // Flags points 1 and 2 of curve 0. The two ends count once and the flagged points twice, 2 + 2
    // * 2 = 6.
    scene.Set(DT_CHAR, &corner, 1, 1, shot, shotf::kCurveCorners + 0, 1);
    scene.Set(DT_CHAR, &corner, 1, 1, shot, shotf::kCurveCorners + 0, 2);
    scene.ShotAdjustForKurveCornerType(shot, 0, points, xs, ys);
    EXPECT_EQ(xs.count, 6);
    // Past the end of its corner list a point takes the prototype: 1 for curve 4.
    scene.ShotAdjustForKurveCornerType(shot, 4, points, xs, ys);
    EXPECT_EQ(xs.count, 6);
    // The knots are point 0, point 1 twice, point 2 twice, then point 3. Index 2 is thus the
    // second copy of point 1, and index 4 that of the appended (0.25, 0.3).
    EXPECT_EQ(xs[2], 1.0);
    EXPECT_EQ(ys[4], 0.3);
    const DRect range = scene.GetShotPreKurveRange(shot);
    EXPECT_EQ(range.right, 1.0);
}

}  // namespace
