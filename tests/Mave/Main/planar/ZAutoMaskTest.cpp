#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Mave/Main/planar/ZAutoMask.h"
#include "Mave/Main/planar/ZMaskOps.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/PlanarTrackerScene.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"

namespace {

// A w x h interior (weight 1) whose value planes hold a ramp, white level 1.
ImagePtr Interior(int w, int h, int channels) {
    ImagePtr image = Filled(w, h, channels, 1.0f);
    image->whiteLevel = 1.0f;
    for (int y = 0; y < h; ++y)
        for (int p = 1; p < channels; ++p)
            for (int x = 0; x < w; ++x)
                image->data[y * image->rowPitch + p * image->stride + x] = 0.3f + 0.004f * x;
    return image;
}
void Add(ZPImage& image, int plane, int x0, int y0, int x1, int y1, float delta) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) image.data[y * image.rowPitch + plane * image.stride + x] += delta;
}
// Pixels of mask in columns x0 .. x1 and rows y0 .. y1 that hold value.
int Count(const ZPImage& mask, int x0, int y0, int x1, int y1, float value) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += PlaneAt(mask, x, y, 0) == value;
    return n;
}

}  // namespace

TEST(ZAutoMask, ChangesAreCleanedAndGrown) {
    const ZAutoMaskLevels levels;  // 0.12, 0.5, 0.02: sigma 2 on 100 x 100
    ImagePtr a = Interior(100, 100, 2), same = Interior(100, 100, 2);
    ImagePtr identical(ZAutoMaskFromInteriors(a.get(), same.get(), levels));
    ASSERT_TRUE(identical);
    EXPECT_EQ(Count(*identical, 0, 0, 99, 99, 1.0f), 100 * 100);

    // One changed pixel is cleaned away; so is a block whose weight is 0.
    ImagePtr b = Interior(100, 100, 2);
    Add(*b, 1, 10, 10, 10, 10, 0.5f);
    Add(*b, 1, 60, 10, 80, 30, 0.5f);
    Add(*b, 0, 60, 10, 80, 30, -1.0f);
    ImagePtr quiet(ZAutoMaskFromInteriors(a.get(), b.get(), levels));
    EXPECT_EQ(Count(*quiet, 0, 0, 99, 99, 1.0f), 100 * 100);

    // A large block: 0 over it and 2 pixels beyond each edge, 1 from a few pixels farther out, on every pool.
    Add(*b, 1, 30, 40, 69, 79, 0.2f);
    ImagePtr first;
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        ImagePtr mask(ZAutoMaskFromInteriors(a.get(), b.get(), levels));
        ASSERT_TRUE(mask);
        EXPECT_EQ(Count(*mask, 28, 40, 71, 79, 0.0f), 44 * 40);
        EXPECT_EQ(Count(*mask, 30, 38, 69, 81, 0.0f), 40 * 44);
        EXPECT_EQ(Count(*mask, 0, 0, 99, 33, 1.0f), 100 * 34);
        EXPECT_EQ(Count(*mask, 0, 0, 23, 99, 1.0f), 24 * 100);
        EXPECT_EQ(Count(*mask, 76, 0, 99, 99, 1.0f), 24 * 100);
        if (!first) {
            first = std::move(mask);
            return;
        }
        EXPECT_EQ(Count(*mask, 0, 0, 99, 99, 0.0f), Count(*first, 0, 0, 99, 99, 0.0f));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) ASSERT_EQ(PlaneAt(*mask, x, y, 0), PlaneAt(*first, x, y, 0));
    });
    // A growth that is negative or not a number grows nothing: the cleaned mark, one pixel beyond the block.
    for (double growth : {-0.5, std::nan("")}) {
        ImagePtr mask(ZAutoMaskFromInteriors(a.get(), b.get(), {0.12, 0.5, growth}));
        ASSERT_TRUE(mask);
        EXPECT_EQ(Count(*mask, 29, 41, 70, 78, 0.0f), 42 * 38);
        EXPECT_EQ(Count(*mask, 0, 0, 27, 99, 1.0f), 28 * 100);
    }
}

TEST(ZAutoMask, ColourInteriorsCompareTheSumAgainstThreeTimesTheThreshold) {
    ImagePtr a = Interior(40, 40, 4), b = Interior(40, 40, 4);
    Add(*b, 2, 5, 5, 34, 34, 0.3f);  // 2.5 times the threshold, in green only
    ImagePtr mask(ZAutoMaskFromInteriors(a.get(), b.get(), ZAutoMaskLevels{}));
    ASSERT_TRUE(mask);
    EXPECT_EQ(Count(*mask, 0, 0, 39, 39, 1.0f), 40 * 40);
    Add(*b, 3, 5, 5, 34, 34, 0.1f);
    mask.reset(ZAutoMaskFromInteriors(a.get(), b.get(), ZAutoMaskLevels{}));
    EXPECT_EQ(Count(*mask, 10, 10, 29, 29, 0.0f), 20 * 20);
    ImagePtr grey = Interior(40, 40, 2);
    EXPECT_EQ(ZAutoMaskFromInteriors(a.get(), grey.get(), ZAutoMaskLevels{}), nullptr);
}

// A textured plane on another texture, moved and scaled between frame 0 and frame 5, where a dark bar
// crosses plane columns 0.55 to 0.7. The plane's corners are its true corners at both frames.
TEST(ZAutoMask, OccluderCrossingTheTrackedPlaneIsMaskedAndTheRestKept) {
    PlanarScene scene(160, 140);
    std::mt19937 random(11);
    const Texture plane(random, 0.3), background(random, 0.3);
    struct Placement {
        double cx, cy, scale;
    };
    const Placement at[2] = {{80, 70, 1.0}, {83.3, 67.9, 1.05}};
    const int frames[2] = {0, 5};
    const TkInt t = scene.AddPlanar(0);
    for (int i = 0; i < 2; ++i) {
        const Placement p = at[i];
        const bool occluded = i == 1;
        scene.frames.Draw(frames[i], [&](double x, double y) {
            const double s = (x - p.cx) / (80 * p.scale) + 0.5, r = (y - p.cy) / (80 * p.scale) + 0.5;
            if (s < 0 || s > 1 || r < 0 || r > 1) return background(x, y);
            if (occluded && s >= 0.55 && s <= 0.7) return 0.05;
            return plane(80 * s, 80 * r);
        });
        const double half = 40 * p.scale;
        scene.SetPixelQuad(t, frames[i], p.cx - half, p.cy - half, p.cx + half, p.cy + half);
    }
    for (int i = 0; i < 4; ++i) scene.SetPlanarKeyCorner(i, t, 0, {0, 0});
    scene.SetTrackerHistory(t, 5, 7, {0, 0}, 0.01, 1);

    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        scene.SetInt(t, kTrkAutoMaskMode, mode);
        ImagePtr mask(ZPlanarAutoMask(scene, t, 6, 64, 64));
        ASSERT_TRUE(mask);
        // The bar covers columns 34.7 .. 44.1 of the 64-wide interior.
        EXPECT_EQ(Count(*mask, 36, 0, 43, 63, 0.0f), 8 * 64);
        // The rest is kept, but for a border of 4 pixels where the prefiltered edge blends in the background.
        EXPECT_GE(Count(*mask, 4, 4, 28, 59, 1.0f) + Count(*mask, 51, 4, 59, 59, 1.0f),
                  (25 + 9) * 56 * 99 / 100);
    }
    EXPECT_EQ(ZPlanarAutoMask(scene, t, 0, 64, 64), nullptr);  // the good frame is the reference
    scene.SetInt(t, kTrkMaskFrame, -1);
    EXPECT_EQ(ZPlanarAutoMask(scene, t, 6, 64, 64), nullptr);
}
