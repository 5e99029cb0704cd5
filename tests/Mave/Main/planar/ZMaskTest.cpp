/*
 * Exercises weight masks held in plane 0 of an image: drawn from an outline or a layer, merged
 * into an image, read from a frame's alpha, and used to weigh the comparison of two images. The
 * tests build small images with known samples, make one call and read the result back through
 * PlaneAt. Rectangles follow two conventions: the alpha area excludes its right edge (3 to 8 gives
 * 5 columns), while the drawn box and the compared rows include their last index. Calls wrapped in
 * ForEachPool are repeated per pool and must give the same answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/planar/ZMaskGen.h"
#include "Mave/Main/planar/ZMaskOps.h"
#include "Mave/Main/planar/ZParMaskFOM.h"
#include "Mave/Main/planar/ZPlanarAlpha.h"
#include "Mave/Main/scene/IRotoLayer.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

// Adds up plane 0 over the width only, so spare columns between width and stride do not count.
double MaskSum(const ZPImage& mask) {
    double sum = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) sum += PlaneAt(mask, x, y, 0);
    return sum;
}

// A matte holding the left half of the frame.
class LeftHalf : public scene::IRotoLayer {
  public:
    // The frame's x coordinate is zero in the middle, so the left half is where x is negative.
    bool Inside(QvPoint p) const override { return p.x < 0; }
};

}  // namespace

// The 4 pixels of 4 samples put the edges at 0.1 * 16 = 1.6 and 0.6 * 16 = 9.6. The expected
// weights amount to sample rows 2 .. 9 and columns 2 .. 10: pixel column 0 is half covered, column
// 1 fully and column 2 three quarters, so the top right weight is 0.5 * 0.75 = 0.375.
TEST(ZMaskGen, SquareOutlineGivesItsFractionalCoverageOnEveryPool) {
    const QvPoint square[4] = {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}, {0.1, 0.6}};
    char corners[4] = {1, 1, 1, 1};
    const float want[4][4] = {
        {0.25f, 0.5f, 0.375f, 0}, {0.5f, 1, 0.75f, 0}, {0.25f, 0.5f, 0.375f, 0}, {0, 0, 0, 0}};
    for (float start : {0.0f, 0.7f})
        ForEachPool([&](PoolKind pool) {
            SCOPED_TRACE(PoolName(pool));
            ImagePtr mask(ZNewMask(4, 4, start));
            QvRect box = ZEmptyMaskBox();
            // Value 0 replaces what the mask held; value 1 adds to the cleared mask.
            ZMaskGen(4, square, corners, 1.0, start == 0 ? 1 : 0, 2, mask.get(), box);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) EXPECT_EQ(PlaneAt(*mask, x, y, 0), want[y][x]) << x << ", " << y;
            // The box is in mask pixels and names the last touched column and row, 2, not the one
            // after.
            EXPECT_EQ(box.left, 0);
            EXPECT_EQ(box.top, 0);
            EXPECT_EQ(box.right, 2);
            EXPECT_EQ(box.bottom, 2);
        });
}

TEST(ZMaskGen, VerticesOnSampleRowsCrossOnceAndTheOddCrossingIsIgnored) {
    // Sample coordinates (8, 2), (14, 8), (8, 14), (2, 8): rows 2 and 14 get one crossing each and draw
    // nothing; rows 3 .. 13 hold 83 samples in all.
    const QvPoint diamond[4] = {{0.5, 0.125}, {0.875, 0.5}, {0.5, 0.875}, {0.125, 0.5}};
    char corners[4] = {1, 1, 1, 1};
    ImagePtr mask(ZNewMask(4, 4, 0.0f));
    QvRect box = ZEmptyMaskBox();
    ZMaskGen(4, diamond, corners, 1.0, 1, 2, mask.get(), box);
    EXPECT_DOUBLE_EQ(MaskSum(*mask), 83.0 / 16);
    // Fewer than two points draw nothing.
    ImagePtr empty(ZNewMask(4, 4, 0.0f));
    QvRect none = ZEmptyMaskBox();
    ZMaskGen(1, diamond, corners, 1.0, 1, 2, empty.get(), none);
    EXPECT_EQ(MaskSum(*empty), 0.0);
    // The box keeps the left edge ZEmptyMaskBox gave it, which shows that nothing was entered.
    EXPECT_EQ(none.left, 1 << 30);
    // Damaged points (not finite, or far outside) draw nothing out of range and stay in [0, 1].
    const double nan = std::nan(""), inf = INFINITY;
    const QvPoint damaged[4] = {{nan, 0.2}, {1e300, 0.5}, {0.5, inf}, {-1e300, -1e300}};
    ZMaskGen(4, damaged, corners, 1.0, 1, 2, empty.get(), none);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < empty->stride; ++x) {
            // The loop runs to the stride, so a span drawn past column 3 shows up as a nonzero
            // spare column. A weight that is not a number fails too, since both comparisons are
            // then false.
            const float v = PlaneAt(*empty, x, y, 0);
            EXPECT_TRUE(v >= 0 && v <= 1 && (x < 4 || v == 0)) << x << ", " << y << ": " << v;
        }
}

TEST(ZMaskGen, ImageBasedLayerRemovesThePixelsItHolds) {
    // The mask starts at frame column 2, so mask column x is frame column x + 2; the first column
    // outside the layer, 8, is mask column 6.
    ImagePtr mask(ZNewMask({2, 0, 10, 3}, 16, 4, 1.0f));
    const LeftHalf layer;
    ZGarbageIRoto(&layer, 4.0, mask.get());
    // Frame columns 0 .. 7 lie in the left half: mask columns 0 .. 5.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PlaneAt(*mask, x, 1, 0), x < 6 ? 0.0f : 1.0f) << x;
}

TEST(ZMaskOps, MergeInsertsAWeightPlaneOrMultipliesTheOneThere) {
    ImagePtr mask(ZNewMask(5, 3, 0.5f));
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        // Ownership leaves the smart pointer before the call because the merge may return another
        // image; only the returned pointer is owned afterwards. With 1 or 3 planes the mask's 0.5
        // becomes a new plane 0, with 2 or 4 the weight there becomes 0.8 * 0.5 = 0.4.
        ZPImage* image = Filled(5, 3, channels, 0.8f).release();
        image = ZMaskMerge(image, mask.get());
        ImagePtr merged(image);
        ASSERT_EQ(merged->channels, channels == 1 || channels == 3 ? channels + 1 : channels);
        EXPECT_FLOAT_EQ(PlaneAt(*merged, 4, 2, 0), channels == 1 || channels == 3 ? 0.5f : 0.4f);
        EXPECT_FLOAT_EQ(PlaneAt(*merged, 4, 2, 1), 0.8f);
    }
}

TEST(ZPlanarAlpha, AlphaGivesWeightsInsideTheFrameAndZeroBeyondIt) {
    std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> frame(MakeGenericFloatImgBuffer(6, 4, 1.0f, nullptr, 0),
                                                           [](ImgBuffer* b) { b->Release(); });
    frame->AddRef();
    EXPECT_EQ(ZPlanarAlpha(frame.get(), {0, 0, 6, 4}, 0), nullptr);  // no alpha plane
    frame->SetAlphaMode(1);
    for (int y = 0; y < 4; ++y) {
        // Alpha rises by 51 per column, a fifth of 255. The area starts at column 3 of a frame 6
        // wide, so mask columns 0 .. 2 read 0.6, 0.8 and 1, and columns 3 and 4 lie beyond the
        // frame. Those stay 0 in mode 2 as well, where inverting a missing alpha would have given
        // 1.
        const unsigned char row[6] = {0, 51, 102, 153, 204, 255};
        frame->SetAlpha(0, y, 6, row);
    }
    for (int mode : {0, 2})
        ForEachPool([&](PoolKind pool) {
            SCOPED_TRACE(PoolName(pool));
            ImagePtr mask(ZPlanarAlpha(frame.get(), {3, 2, 8, 4}, mode));
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->width, 5);
            EXPECT_EQ(mask->originX, 3);
            for (int x = 0; x < 5; ++x) {
                const float alpha = x < 3 ? (3 + x) * 51 / 255.0f : 0;
                const float want = x >= 3 ? 0.0f : mode == 2 ? 1 - alpha : alpha;
                EXPECT_FLOAT_EQ(PlaneAt(*mask, x, 1, 0), want) << mode << " at " << x;
            }
            EXPECT_EQ(PlaneAt(*mask, 5, 0, 0), 0.0f);  // spare column
        });
    ImagePtr plain(Filled(5, 2, 1, 0.25f).release());
    // The image has to sit where the area begins, so that its column 0 meets frame column 3.
    plain->originX = 3;
    plain.reset(ZPlanarAlphaMerge(plain.release(), frame.get(), {3, 2, 8, 4}, 2));
    ASSERT_EQ(plain->channels, 2);
    EXPECT_FLOAT_EQ(PlaneAt(*plain, 0, 0, 0), 0.4f);  // 255 - 153
}

TEST(ZParMaskFOM, WeightedMeanDifferenceAndNoComparison) {
    for (int channels : {2, 4}) {
        SCOPED_TRACE(channels);
        // Both images come from the same seed and are equal, so the difference is 0 and the common
        // weight, a product of the two weights, is the sum of squares.
        ImagePtr a = RandomSource(40, 12, channels, 0, 0, 40, 12, 5u);
        ImagePtr b = RandomSource(40, 12, channels, 0, 0, 40, 12, 5u);
        double weight = 0, squares = 0;
        for (int y = 2; y <= 9; ++y)
            for (int x = 0; x <= 23; ++x) squares += double{PlaneAt(*a, x, y, 0)} * PlaneAt(*a, x, y, 0);
        EXPECT_EQ(ZParMaskFOM(a.get(), b.get(), {3, 2, 20, 9}, &weight), 0.0);
        EXPECT_NEAR(weight, squares, 1e-3);  // whole blocks of 8 columns: 0 .. 23
        // Only one colour plane moves, by 2, and the result is averaged over the colour planes: 2
        // for two channels, 2 / 3 for four.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 40; ++x) b->data[y * b->rowPitch + b->stride + x] += 2;  // plane 1
        // One slot per pool. The first is compared with the expected mean within a tolerance, the
        // others must equal the first exactly.
        double results[3];
        int i = 0;
        ForEachPool([&](PoolKind) { results[i++] = ZParMaskFOM(a.get(), b.get(), {3, 2, 20, 9}, nullptr); });
        EXPECT_NEAR(results[0], 2.0 / (channels - 1), 1e-5);
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[2], results[0]);
        // No comparison is no match: an empty rectangle and a window without weight.
        EXPECT_EQ(ZParMaskFOM(a.get(), b.get(), {3, 2, 3, 9}, &weight), 1000.0);
        // Clearing the weights of one image is enough, since a sample counts by the product of
        // both.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < a->stride; ++x) a->data[y * a->rowPitch + x] = 0;
        EXPECT_EQ(ZParMaskFOM(a.get(), b.get(), {3, 2, 20, 9}, &weight), 1000.0);
        EXPECT_EQ(weight, 0.0);
    }
}
