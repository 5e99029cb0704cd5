/*
 * Checks the compensation that measures how much each colour plane of an image differs from a
 * reference, as a weighted mean, and subtracts that offset in place. A plain double precision
 * model works out the offsets and the columns they apply to, and the tests compare the image
 * before and after the call with it. Plane 0 holds the weights and must come through untouched, as
 * must the reference. Rectangles here include their right and bottom edges, and the work is done
 * in blocks of columns, so samples outside the rectangle can change too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Mave/Main/planar/ZMatchUniform.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr int kW = 45, kH = 13;  // stride 48

// Copies whole rows with their spare columns, so a later comparison also notices writes beyond the
// width.
std::vector<float> Samples(const ZPImage& image) {
    return {image.data, image.data + int64_t{image.height} * image.rowPitch};
}

// The offsets the compensation should find: weighted mean differences over the rectangle's rows and
// blocks of 8 columns from left rounded down to a multiple of 4, cut at the stride; in double.
std::vector<double> PlainOffsets(const ZPImage& image, const ZPImage& ref, const QvRect& r) {
    // For the rectangle 5 .. 30 the start is 4 and (30 - 4) / 8 + 1 = 4 blocks follow, so columns
    // 4 .. 35 are measured. For 37 .. 44 two blocks from 36 would end at 52, and the stride cuts
    // them at 48.
    const int x0 = r.left & ~3, x1 = std::min(x0 + 8 * ((r.right - x0) / 8 + 1), ref.stride);
    double weight = 0.0;
    std::vector<double> diff(ref.channels - 1, 0.0);
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = x0; x < x1; ++x) {
            // A sample counts by the product of both weights, so it drops out when either image
            // gives it none.
            const double w = double{PlaneAt(image, x, y, 0)} * PlaneAt(ref, x, y, 0);
            weight += w;
            for (int p = 1; p < ref.channels; ++p)
                diff[p - 1] += w * (double{PlaneAt(image, x, y, p)} - PlaneAt(ref, x, y, p));
        }
    // The rectangle must hold some common weight, or this divides by zero.
    for (double& d : diff) d /= weight;
    return diff;
}

// Whether sample (x, y) of a colour plane lies in the columns and rows the offset is subtracted from.
bool Shifted(const QvRect& r, int x, int y) {
    // Subtraction goes in steps of 4 columns, not 8, so it can cover less than was measured: for 5
    // .. 30 it ends after 4 + 4 * 7 = 32, leaving columns 32 .. 35 measured but unshifted.
    const int x0 = r.left & ~3, x1 = x0 + 4 * ((r.right - x0) / 4 + 1);
    return y >= r.top && y <= r.bottom && x >= x0 && x < x1;
}

}  // namespace

TEST(ZMatchUniform, SubtractsTheWeightedMeanDifferenceFromTheBlocksItCovers) {
    const struct {
        const char* name;
        QvRect rect;
    } kCases[] = {
        {"aligned", {8, 2, 23, 9}},
        {"blocks reaching past right", {5, 1, 30, 11}},
        {"last block cut at the stride", {37, 0, 44, 12}},
    };
    for (const auto& k : kCases)
        for (int channels : {2, 4})
            for (int parallel : {0, 1})
                ForEachPool([&](PoolKind pool) {
                    SCOPED_TRACE(testing::Message() << k.name << ", " << channels << " channels, parallel "
                                                    << parallel << ", " << PoolName(pool));
                    // The call changes the image in place, so each run builds it anew; the fixed
                    // seeds give every pool the same input.
                    ImagePtr image = RandomSource(kW, kH, channels, 0, 0, 0, 0, 5u + channels);
                    const ImagePtr ref = RandomSource(kW, kH, channels, 0, 0, 0, 0, 50u + channels);
                    const std::vector<float> before = Samples(*image), refBefore = Samples(*ref);
                    const std::vector<double> offsets = PlainOffsets(*image, *ref, k.rect);
                    ASSERT_TRUE(ZMatchUniform(image.get(), ref.get(), k.rect, parallel));
                    EXPECT_EQ(Samples(*ref), refBefore);
                    // The saved samples go back into an image of the same size, and so the same
                    // layout, to be read by plane and column.
                    ImagePtr old(NewZPImage(kW, kH, channels));
                    std::copy(before.begin(), before.end(), old->data);
                    for (int y = 0; y < kH; ++y)
                        for (int p = 0; p < channels; ++p)
                            for (int x = 0; x < image->stride; ++x) {
                                const float was = PlaneAt(*old, x, y, p), now = PlaneAt(*image, x, y, p);
                                // Inside the covered blocks a small rounding error is allowed.
                                // Everywhere else, the weight plane and spare columns included,
                                // the bits of work must leave the sample exactly as it was.
                                if (p > 0 && Shifted(k.rect, x, y))
                                    ASSERT_NEAR(now, was - offsets[p - 1], 1e-4)
                                        << x << ", " << y << ", " << p;
                                else
                                    ASSERT_EQ(now, was) << x << ", " << y << ", " << p;
                            }
                });
}

// A constant difference has that constant as its weighted mean whatever the weights are, so
// subtracting the offset must bring the reference's colours back even though the two images have
// different weights.
TEST(ZMatchUniform, RemovesAUniformBrightnessChangePerColourPlane) {
    const float kChange[3] = {7.5f, -3.25f, 20.0f};
    const QvRect rect{4, 1, 39, 11};
    for (int channels : {2, 4}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        const ImagePtr ref = RandomSource(kW, kH, channels, 0, 0, 0, 0, 8u);
        ImagePtr image = RandomSource(kW, kH, channels, 0, 0, 0, 0, 9u);  // its own weights
        // Starts at plane 1 to keep the image's own random weights in plane 0.
        for (int y = 0; y < kH; ++y)
            for (int p = 1; p < channels; ++p)
                for (int x = 0; x < image->stride; ++x)
                    image->data[int64_t{y} * image->rowPitch + p * image->stride + x] =
                        PlaneAt(*ref, x, y, p) + kChange[p - 1];
        ASSERT_TRUE(ZMatchUniform(image.get(), ref.get(), rect, 1));
        for (int y = rect.top; y <= rect.bottom; ++y)
            for (int p = 1; p < channels; ++p)
                for (int x = rect.left; x <= rect.right; ++x)
                    ASSERT_NEAR(PlaneAt(*image, x, y, p), PlaneAt(*ref, x, y, p), 1e-4) << x << ", " << y;
    }
}

// Tells two outcomes apart that both leave the samples alone: true when the arguments are valid
// but there is nothing to do, false when they are refused. A rectangle whose left equals its
// right, or top its bottom, counts as having no work, although its edges are inclusive.
TEST(ZMatchUniform, LeavesTheImageUnchangedWithoutWorkOrOnBadArguments) {
    ImagePtr image = RandomSource(kW, kH, 4, 0, 0, 0, 0, 1u);
    const ImagePtr ref = RandomSource(kW, kH, 4, 0, 0, 0, 0, 2u);
    ImagePtr unweighted = RandomSource(kW, kH, 4, 0, 0, 0, 0, 3u);
    for (int y = 0; y < kH; ++y)
        std::fill_n(unweighted->data + int64_t{y} * unweighted->rowPitch, unweighted->stride, 0.0f);
    // Three planes mean colours without weights, and two planes do not match the image's four.
    const ImagePtr gray = RandomSource(kW, kH, 3, 0, 0, 0, 0, 4u),
                   two = RandomSource(kW, kH, 2, 0, 0, 0, 0, 4u);
    // 61 columns need a longer stride than the image's 48; the lower image has 9 rows, fewer than
    // the rectangle's last row, 12, calls for.
    const ImagePtr wide = RandomSource(kW + 16, kH, 4, 0, 0, 0, 0, 4u);
    const ImagePtr low = RandomSource(kW, kH - 4, 4, 0, 0, 0, 0, 4u);
    const QvRect all{0, 0, kW - 1, kH - 1};
    const struct {
        const char* name;
        const ZPImage* ref;
        QvRect rect;
        bool accepted;
    } kCases[] = {
        {"no common weight", unweighted.get(), all, true},
        {"left at right", ref.get(), {9, 0, 9, kH - 1}, true},
        {"top at bottom", ref.get(), {0, 6, kW - 1, 6}, true},
        {"left past right", ref.get(), {10, 0, 9, kH - 1}, true},
        {"no reference", nullptr, all, false},
        {"reference without weights", gray.get(), all, false},
        {"reference of other planes", two.get(), all, false},
        {"reference of another stride", wide.get(), all, false},
        {"rectangle past the reference", low.get(), all, false},
        {"rectangle past the image", ref.get(), {0, 0, kW, kH - 1}, false},
        {"rectangle before the image", ref.get(), {-4, 0, 20, kH - 1}, false},
    };
    // One snapshot serves all cases, because no call in the loop may alter the image.
    const std::vector<float> before = Samples(*image);
    for (const auto& k : kCases)
        for (int parallel : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k.name << ", parallel " << parallel);
            EXPECT_EQ(ZMatchUniform(image.get(), k.ref, k.rect, parallel), k.accepted);
            EXPECT_EQ(Samples(*image), before);
        }
    EXPECT_FALSE(ZMatchUniform(nullptr, ref.get(), all, 0));
}
