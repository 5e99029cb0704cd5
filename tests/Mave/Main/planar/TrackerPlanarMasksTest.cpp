#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/planar/ZMaskOps.h"
#include "tests/Mave/Main/planar/PlanarTrackerScene.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr int kW = 64, kH = 48;

// Outline points and flags of t (fields 56, 57).
void SetOutline(PlanarScene& scene, TkInt t, const std::vector<QvPoint>& points,
                const std::vector<char>& flags) {
    for (size_t i = 0; i < points.size(); ++i) {
        scene.Set(DT_PNT, &points[i], sizeof(QvPoint), kTrkTrackerRoot, t, kTrkMaskPoints,
                  static_cast<int>(i));
        scene.Set(DT_CHAR, &flags[i], 1, kTrkTrackerRoot, t, kTrkMaskFlags, static_cast<int>(i));
    }
}

// Weight removed from mask over all its pixels, and the largest weight inside the pixel box.
double Removed(const ZPImage& mask) {
    double sum = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) sum += 1 - PlaneAt(mask, x, y, 0);
    return sum;
}
// Whether every pixel of mask in frame columns x0 .. x1 and rows y0 .. y1 holds value.
bool Holds(const ZPImage& mask, int x0, int y0, int x1, int y1, float value) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (PlaneAt(mask, x - mask.originX, y - mask.originY, 0) != value) return false;
    return true;
}

void SetLayer(PlanarScene& scene, TkInt t, RUID layer) {
    scene.Set(DT_RUID, &layer, 8, kTrkTrackerRoot, t, kTrkLayerOrder);
}

}  // namespace

TEST(PlanarMasks, OutlineCutsAndGivesBackArea) {
    PlanarScene scene(kW, kH);
    const TkInt t = scene.AddPlanar(0);
    scene.SetPixelQuad(t, 0, 8, 8, 40, 32);
    QvRect box;
    EXPECT_EQ(scene.GetPlanarMask(t, 8, 8, box), nullptr);  // no outline
    EXPECT_EQ(box.right, 7);
    // Point 0 removes: the mask starts full, the outer square is cut out and the inner one given back.
    SetOutline(scene, t,
               {{0.25, 0.25},
                {0.75, 0.25},
                {0.75, 0.75},
                {0.25, 0.75},
                {0.375, 0.375},
                {0.625, 0.375},
                {0.625, 0.625},
                {0.375, 0.625}},
               {1 | 4, 1, 1, 1, 1 | 2, 1, 1, 1});
    ImagePtr mask(scene.GetPlanarMask(t, 8, 8, box));
    ASSERT_TRUE(mask);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 7);
    // Samples 8 .. 24 across and rows 8 .. 23 are cut (pixels 2 .. 5, column 6 keeping 3/4), samples 12 .. 20
    // and rows 12 .. 19 given back. A level edge on a sample row adds both its ends, and the edge going up to
    // it counts that row as well: the bottom-left corners keep or lose one sample (1/16).
    const float want[8][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1},         {1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 0, 0, 0, 0, 0.75f, 1},     {1, 1, 0, 1, 1, 0.25f, 0.75f, 1},
        {1, 1, 0, 1, 1, 0.25f, 0.75f, 1}, {1, 1, 0, 0.0625f, 0, 0, 0.75f, 1},
        {1, 1, 0.9375f, 1, 1, 1, 1, 1},   {1, 1, 1, 1, 1, 1, 1, 1},
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(PlaneAt(*mask, x, y, 0), want[y][x]) << x << ", " << y;
}

TEST(PlanarMasks, PlanarTrackersInFrontRemoveTheirQuads) {
    PlanarScene scene(kW, kH);
    const TkInt t = scene.AddPlanar(0), front = scene.AddPlanar(0), level = scene.AddPlanar(0);
    SetLayer(scene, t, 10);
    SetLayer(scene, front, 20);
    SetLayer(scene, level, 10);
    for (TkInt u : {front, level}) {
        scene.SetPixelQuad(u, 4, 12, 10, 20, 18);
        scene.SetTrackerHistory(u, 4, 7, {0, 0}, 0.1, 1);
    }
    QvRect rect = {8, 6, 32, 24};
    ImagePtr mask(scene.GetPlanarOccluded(nullptr, t, 4, rect));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->originX, 8);
    EXPECT_EQ(mask->width, 24);
    // Samples 48 .. 80 across (33), rows 40 .. 71 (32): pixels 12 .. 19 x 10 .. 17 out, column 20 keeps 3/4;
    // and one sample of row 72 at the bottom-left corner. The tracker on t's own layer adds nothing (it would
    // leave 0.75 x 0.75 in column 20).
    EXPECT_DOUBLE_EQ(Removed(*mask), (33.0 * 32 + 1) / 16);
    EXPECT_TRUE(Holds(*mask, 12, 10, 19, 17, 0.0f));
    EXPECT_TRUE(Holds(*mask, 20, 10, 20, 17, 0.75f));
    EXPECT_TRUE(Holds(*mask, 8, 6, 31, 9, 1.0f));
    EXPECT_TRUE(Holds(*mask, 21, 6, 31, 23, 1.0f));

    // Without a valid position at the frame the tracker in front hides nothing.
    EXPECT_EQ(scene.GetPlanarOccluded(nullptr, t, 5, rect), nullptr);
    // An outline whose first point removes gives its area back inside the quad.
    SetOutline(scene, front, {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}}, {1 | 4, 1, 1, 1});
    ImagePtr half(scene.GetPlanarOccluding(front, 4, rect));
    ASSERT_TRUE(half);
    EXPECT_TRUE(Holds(*half, 12, 10, 15, 17, 1.0f));
    EXPECT_TRUE(Holds(*half, 17, 10, 19, 17, 0.0f));
    // A quad that misses the rectangle, or has a corner that is not finite, gives no mask.
    EXPECT_EQ(scene.GetPlanarOccluding(front, 4, {40, 30, 60, 40}), nullptr);
    const Vector damaged[4] = {{-0.5, -0.5, 1}, {std::nan(""), -0.5, 1}, {-0.5, 0.5, 1}, {0.5, 0.5, 1}};
    scene.SetPlanarCorners(front, 6, damaged);
    EXPECT_EQ(scene.GetPlanarOccluding(front, 6, rect), nullptr);
}

TEST(PlanarMasks, GarbageSplinesRemoveTheirAreaWhenFreeStandingAndEnabled) {
    PlanarScene scene(kW, kH);
    const double aspect = static_cast<double>(kW) / kH;
    // The roto position of frame pixel (x, y).
    auto roto = [&](double x, double y) {
        return QvPoint{(x + 0.5 - kW / 2.0) * 2 * aspect / kW, (y + 0.5 - kH / 2.0) * 2 / kH};
    };
    const QvRect rect = {4, 4, 36, 28};
    EXPECT_EQ(scene.GetPlanarGarbage(0, 3, rect), nullptr);  // no splines
    const SplineID s = scene.NewSpline(0, scene::BoxSpline, roto(10.1, 8.1), roto(20.1, 16.1));
    ImagePtr mask(scene.GetPlanarGarbage(0, 3, rect));
    ASSERT_TRUE(mask);
    // Samples 40 .. 80 across (41) and rows 33 .. 64 (32).
    EXPECT_NEAR(Removed(*mask), 41.0 * 32 / 16, 1e-4);
    EXPECT_TRUE(Holds(*mask, 11, 9, 19, 15, 0.0f));
    EXPECT_TRUE(Holds(*mask, 4, 4, 9, 27, 1.0f));
    EXPECT_TRUE(Holds(*mask, 21, 4, 35, 27, 1.0f));
    EXPECT_TRUE(Holds(*mask, 4, 17, 35, 27, 1.0f));

    DeleteAllElements(&scene, 8, s, splinef::kEnable);  // disabled everywhere
    EXPECT_EQ(scene.GetPlanarGarbage(0, 3, rect), nullptr);
    const SplineID attached = scene.NewSpline(0, scene::BoxSpline, roto(10, 8), roto(20, 16));
    scene.SetSplineObj(attached, 0);
    EXPECT_EQ(scene.GetPlanarGarbage(0, 3, rect), nullptr);
}
