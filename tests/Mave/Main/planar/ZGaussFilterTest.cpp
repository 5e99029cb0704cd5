/*
 * Checks the gaussian kernel builder and the separable image filter in its serial, pool and
 * choosing forms. A kernel is stored as one half, centre tap first, and its half-width tells the
 * filter how many taps to mirror. The filter uses only samples that exist, so each pass shrinks
 * the image by twice its half-width instead of inventing border samples. Results are compared
 * exactly with a plain two-pass filter that adds its taps in the same order, and the pool forms
 * are run again under each kind of pool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Mave/Main/planar/ZGaussFilter.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

using ImagePtr = std::unique_ptr<ZPImage>;
using KernelPtr = std::unique_ptr<float[]>;

// Takes ownership of the array that ZGaussHCoef returns. Entry 0 is the centre and entry i serves
// both sides, so the array is read from 0 to half.
KernelPtr Kernel(double s, int* half) { return KernelPtr(ZGaussHCoef(s, half)); }

// An image of pseudo-random samples 0 to 255 in every plane, spare columns garbage.
ImagePtr RandomImage(int w, int h, int channels, uint32_t seed) {
    ImagePtr image(NewZPImage(w, h, channels));
    image->clipLevel = 255.0f;
    image->whiteLevel = 255.0f;
    image->originX = 11;
    image->originY = -4;
    image->frameWidth = 300;
    image->frameHeight = 200;
    // Fills the spare columns as well, so a filter that reads past the width gives a visibly
    // different sum.
    for (int64_t i = 0; i < int64_t{h} * image->rowPitch; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image->data[i] = static_cast<float>(seed >> 24);
    }
    return image;
}

float At(const ZPImage& image, int x, int y, int p) {
    return image.data[y * image.rowPitch + p * image.stride + x];
}

// The filter's sum over taps at value(-half .. half): outer pair first, centre last.
template <class Value>
float Taps(Value value, const float* k, int half) {
    // No pass in this direction: the sample is returned unscaled and k is not read, so k may be
    // null.
    if (half == 0) return value(0);
    // The order matters because float sums depend on it and the results are compared exactly. For
    // half = 2 the steps are (v(-2) + v(2)) * k[2], then the inner pair times k[1] added to that,
    // then the centre.
    float d = (value(-half) + value(half)) * k[half];
    for (int i = half - 1; i >= 1; --i) d = k[i] * (value(-i) + value(i)) + d;
    return k[0] * value(0) + d;
}

// Plain two-pass reference: result plane p, as a w' x h' array.
std::vector<float> Reference(const ZPImage& src, int p, const float* hk, int hh, const float* vk, int vh) {
    // Each direction loses its half-width on both sides: 40 x 10 with half-widths 3 and 2 leaves
    // 34 x 6.
    const int w = src.width - 2 * hh, h = src.height - 2 * vh;
    std::vector<float> across(static_cast<size_t>(w) * src.height), out(static_cast<size_t>(w) * h);
    // The first pass covers all source rows, not just those of the result, because the second pass
    // reads vh rows above and below each result row.
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < w; ++x)
            across[y * w + x] = Taps([&](int i) { return At(src, x + hh + i, y, p); }, hk, hh);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[y * w + x] = Taps([&](int i) { return across[(y + vh + i) * w + x]; }, vk, vh);
    return out;
}

// result equals the reference exactly, with src's levels, frame size, shifted origin, zero spares.
void ExpectFiltered(const ZPImage& result, const ZPImage& src, const float* hk, int hh, const float* vk,
                    int vh) {
    // The size checks come first and end the function on failure, since the loops below index both
    // arrays by the result's size.
    ASSERT_EQ(result.width, src.width - 2 * hh);
    ASSERT_EQ(result.height, src.height - 2 * vh);
    ASSERT_EQ(result.channels, src.channels);
    EXPECT_EQ(result.stride, (result.width + 15) / 16 * 16);
    // Result pixel 0 is centred on source pixel hh, so the origin moves by the half-width and each
    // pixel keeps its place in the frame.
    EXPECT_EQ(result.originX, src.originX + hh);
    EXPECT_EQ(result.originY, src.originY + vh);
    EXPECT_EQ(result.clipLevel, src.clipLevel);
    EXPECT_EQ(result.whiteLevel, src.whiteLevel);
    EXPECT_EQ(result.frameWidth, src.frameWidth);
    EXPECT_EQ(result.frameHeight, src.frameHeight);
    for (int p = 0; p < src.channels; ++p) {
        const std::vector<float> want = Reference(src, p, hk, hh, vk, vh);
        for (int y = 0; y < result.height; ++y) {
            for (int x = 0; x < result.width; ++x)
                ASSERT_EQ(At(result, x, y, p), want[y * result.width + x])
                    << "plane " << p << " at " << x << ", " << y;
            // The source's spare columns hold garbage, so zeros here show that the filter clears
            // its own and does not copy them.
            for (int x = result.width; x < result.stride; ++x) ASSERT_EQ(At(result, x, y, p), 0.0f);
        }
    }
}

}  // namespace

// The profile is exp(-(i / s)^2), without the factor 1/2 of the usual sigma form. For s = 2 the
// tap at 5 is about 0.0019 / 3.54 = 0.00054, above 1 / 4096 = 0.00024, while one at 6 would be
// about 0.00003, so the half-width is 5.
TEST(ZGaussHCoef, KernelsAreNormalisedGaussiansWithTrimmedTails) {
    const struct {
        double s;
        int half;
    } kCases[] = {{1.0, 2}, {0.4, 1}, {0.7, 1}, {2.0, 5}, {3.0, 7}, {6.5, 15}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.s);
        int half = -1;
        KernelPtr k = Kernel(c.s, &half);
        ASSERT_EQ(half, c.half);
        // The centre counts once and the other taps twice, as they are used on both sides.
        double sum = k[0];
        for (int i = 1; i <= half; ++i) {
            sum += 2.0 * k[i];
            EXPECT_NEAR(k[i] / k[0], std::exp(-(i / c.s) * (i / c.s)), 1e-6);
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
        // The lower limit on the last tap is only required of kernels with more than one tap on
        // each side.
        if (half > 1) {
            EXPECT_GE(k[half], 1.0f / 4096);
        }
    }
}

TEST(ZGaussHCoef, UnitWidthKeepsTwoTapsEachSide) {
    int half = 0;
    KernelPtr k = Kernel(1.0, &half);
    ASSERT_EQ(half, 2);
    const double e1 = std::exp(-1.0), e4 = std::exp(-4.0);
    // The total is about 1.7724, which makes the taps about 0.564, 0.208 and 0.010.
    const double total = 1.0 + 2 * e1 + 2 * e4;
    EXPECT_NEAR(k[0], 1.0 / total, 1e-6);
    EXPECT_NEAR(k[1], e1 / total, 1e-6);
    EXPECT_NEAR(k[2], e4 / total, 1e-6);
}

// Zero, negative, NaN and infinite widths all give a usable kernel of one tap, 1, instead of a
// failure. Infinity belongs here, unlike the huge finite widths of the next test.
TEST(ZGaussHCoef, NarrowAndBadWidthsGiveTheIdentity) {
    for (double s : {0.1, 0.0, -2.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        int half = -1;
        KernelPtr k = Kernel(s, &half);
        EXPECT_EQ(half, 0) << s;
        EXPECT_EQ(k[0], 1.0f) << s;
    }
}

// Past the widest kernel the trim leaves, a wider width gives that kernel, never a narrower one.
TEST(ZGaussHCoef, WidthsPastTheWidestKernelGiveIt) {
    int widest = 0;
    KernelPtr top = Kernel(1400, &widest);
    EXPECT_GT(widest, 900);
    int previous = 0;
    // The widths must stay in ascending order, because each half-width is compared with the one
    // before it.
    for (double s : {500.0, 1000.0, 1300.0, 1400.0, 1500.0, 2500.0, 1e4, 1e12, 1e300}) {
        SCOPED_TRACE(s);
        int half = -1;
        KernelPtr k = Kernel(s, &half);
        EXPECT_GE(half, previous);
        previous = half;
        double sum = k[0];
        for (int i = 1; i <= half; ++i) sum += 2.0 * k[i];
        EXPECT_NEAR(sum, 1.0, 1e-4);
        EXPECT_GT(k[0], k[half]) << "a bell, not equal taps";
        // Only widths from 1400 up must repeat the widest kernel tap for tap; the smaller ones
        // just may not shrink.
        if (s < 1400) continue;
        ASSERT_EQ(half, widest);
        for (int i = 0; i <= half; ++i) ASSERT_EQ(k[i], top[i]) << i;
    }
}

// The cases include a pass left out in either direction, with a null kernel and half-width 0, and
// an image narrower than one stride unit: 7 x 40 with half-widths 2 and 5 leaves 3 x 30.
TEST(ZGFilter, BothFormsMatchThePlainTwoPassFilter) {
    int h2 = 0, h3 = 0, h5 = 0;
    KernelPtr k2 = Kernel(1.0, &h2), k3 = Kernel(1.3, &h3), k5 = Kernel(2.0, &h5);
    ASSERT_EQ(h3, 3);
    const struct {
        int w, h, channels;
        const float* hk;
        int hh;
        const float* vk;
        int vh;
    } kCases[] = {
        {40, 10, 1, k3.get(), h3, k2.get(), h2}, {40, 10, 2, k3.get(), h3, k2.get(), h2},
        {20, 20, 3, k5.get(), h5, k3.get(), h3}, {50, 37, 4, nullptr, 0, k5.get(), h5},
        {33, 9, 3, k2.get(), h2, nullptr, 0},    {7, 40, 1, k2.get(), h2, k5.get(), h5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << " x " << c.h << " x " << c.channels << " half " << c.hh << ", " << c.vh);
        ImagePtr src = RandomImage(c.w, c.h, c.channels, 7u + c.w);
        // The filters take kernels as plain float pointers, hence the casts from the table's const
        // ones. The serial form runs once, outside the pool loop.
        ImagePtr serial(
            ZSerGFilter(src.get(), const_cast<float*>(c.hk), c.hh, const_cast<float*>(c.vk), c.vh));
        ASSERT_TRUE(serial);
        ExpectFiltered(*serial, *src, c.hk, c.hh, c.vk, c.vh);
        ForEachPool([&](PoolKind kind) {
            SCOPED_TRACE(PoolName(kind));
            ImagePtr par(
                ZParGFilter(src.get(), const_cast<float*>(c.hk), c.hh, const_cast<float*>(c.vk), c.vh));
            ASSERT_TRUE(par);
            ExpectFiltered(*par, *src, c.hk, c.hh, c.vk, c.vh);
            ImagePtr chosen(
                ZGFilter(src.get(), const_cast<float*>(c.hk), c.hh, const_cast<float*>(c.vk), c.vh));
            ASSERT_TRUE(chosen);
            ExpectFiltered(*chosen, *src, c.hk, c.hh, c.vk, c.vh);
        });
    }
}

// A normalised kernel must keep a flat image flat. The taps are rounded, so their sum may miss 1
// slightly; the tolerance of 0.002 on 200 allows one part in 100,000.
TEST(ZGFilter, ConstantImagesStayConstant) {
    int half = 0;
    KernelPtr k = Kernel(2.5, &half);
    ImagePtr src(NewZPImage(48, 40, 3));
    std::fill(src->data, src->data + int64_t{src->height} * src->rowPitch, 200.0f);
    ImagePtr out(ZGFilter(src.get(), k.get(), half, k.get(), half));
    ASSERT_TRUE(out);
    for (int y = 0; y < out->height; ++y)
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < out->width; ++x) ASSERT_NEAR(At(*out, x, y, p), 200.0f, 2e-3f);
}

// The kernel has half-width 2, yet some cases claim 5, which would leave 10 - 2 * 5 = 0 samples.
// The filter has to refuse these from the sizes alone, before it reads a tap. With both
// half-widths 0 there is nothing to do, and that too returns null, not a copy.
TEST(ZGFilter, RefusesFiltersThatLeaveNothing) {
    int half = 0;
    KernelPtr k = Kernel(1.0, &half);
    float* kp = k.get();
    ImagePtr src = RandomImage(10, 10, 1, 3u);
    const struct {
        const char* name;
        ZPImage* image;
        float* hk;
        int hh;
        float* vk;
        int vh;
    } kCases[] = {
        {"null image", nullptr, kp, 1, kp, 1},
        {"no pass", src.get(), kp, 0, kp, 0},
        {"width left 0", src.get(), kp, 5, kp, 1},
        {"height left 0", src.get(), kp, 1, kp, 5},
        {"negative half-width", src.get(), kp, -1, kp, 1},
        {"missing kernel", src.get(), nullptr, 1, kp, 1},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ZGFilter(c.image, c.hk, c.hh, c.vk, c.vh), nullptr) << c.name;
        EXPECT_EQ(ZParGFilter(c.image, c.hk, c.hh, c.vk, c.vh), nullptr) << c.name;
        EXPECT_EQ(ZSerGFilter(c.image, c.hk, c.hh, c.vk, c.vh), nullptr) << c.name;
    }
    int wide = 0;
    KernelPtr k4 = Kernel(2.0, &wide);
    // A half-width below the kernel's own is accepted: using 4 leaves 10 - 2 * 4 = 2 columns, the
    // smallest result tried here.
    ImagePtr thin(ZGFilter(src.get(), k4.get(), 4, nullptr, 0));  // two samples left
    ASSERT_TRUE(thin);
    ASSERT_GE(wide, 4);
    EXPECT_EQ(thin->width, 2);
}
