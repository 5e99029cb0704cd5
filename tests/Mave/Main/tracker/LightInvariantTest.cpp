#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/MFSubImage.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

namespace {

using FloatImage = std::unique_ptr<MFImage, void (*)(MFImage*)>;

// A float image of rect, in a 64 x 64 frame, with value(x, y) at frame pixel (x, y).
FloatImage Image(const QvRect& rect, const std::function<float(int, int)>& value) {
    FloatImage image(NewMFImage(rect, 64, 64), ReleaseMFImage);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            image->data[(y - rect.top) * image->stride + (x - rect.left)] = value(x, y);
    return image;
}

float Noise(int x, int y) {
    std::mt19937 random(unsigned(x * 131 + y));
    return std::uniform_real_distribution<float>(0, 1)(random);
}

TEST(LILowSearch, FitsGainAndOffsetAndRejectsInversionsAndConstantWindows) {
    // The pattern is the search image at (3, 2), which is 2 P + 0.1 there.
    const FloatImage pattern = Image({0, 0, 9, 7}, Noise);
    const FloatImage scaled = Image({0, 0, 16, 12}, [](int x, int y) {
        return x >= 3 && y >= 2 && x < 12 && y < 9 ? 2 * Noise(x - 3, y - 2) + 0.1f : Noise(x + 40, y);
    });
    QvPoint offset;
    double fom = -1;
    ASSERT_EQ(TrackerAccess::LILowSearch(scaled.get(), pattern.get(), offset, fom), 1);
    EXPECT_EQ(std::lround(offset.x), 3);
    EXPECT_EQ(std::lround(offset.y), 2);
    EXPECT_GE(fom, 0);
    EXPECT_LT(fom, 1e-5);

    // A single candidate: the inverted pattern, or a constant window.
    const FloatImage inverted = Image({0, 0, 10, 8}, [](int x, int y) { return 1 - Noise(x, y); });
    const FloatImage constant = Image({0, 0, 10, 8}, [](int, int) { return 0.3f; });
    for (const MFImage* search : {inverted.get(), constant.get()})
        EXPECT_EQ(TrackerAccess::LILowSearch(const_cast<MFImage*>(search), pattern.get(), offset, fom), 0);
}

TEST(GetMFSubImage, MagnifiesOntoSourcePixelsAndFallsBackToBilinear) {
    // Three columns at magnification 4: nine output columns, the last on the last source column.
    const FloatImage narrow = Image({10, 10, 13, 16}, [](int x, int y) { return float(x * x + y); });
    const FloatImage four(GetMFSubImage(narrow.get(), 4, 0, {40, 40, 49, 61}), ReleaseMFImage);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->width, 9);
    EXPECT_EQ(four->extent[2] - four->extent[0], 9);
    const float* row = four->data + four->offset;
    EXPECT_EQ(row[0], 10 * 10 + 10);
    EXPECT_EQ(row[8], 12 * 12 + 10);
    EXPECT_FLOAT_EQ(row[2], 0.5f * (100 + 121) + 10);  // halfway, bilinear

    // Narrower than six columns: Lanczos-3 gives way to bilinear.
    const FloatImage lanczos3(GetMFSubImage(narrow.get(), 4, 2, {40, 40, 49, 61}), ReleaseMFImage);
    ASSERT_NE(lanczos3, nullptr);
    for (int y = 0; y < four->height; ++y)
        for (int x = 0; x < four->width; ++x)
            EXPECT_EQ(lanczos3->data[lanczos3->offset + y * lanczos3->stride + x],
                      four->data[four->offset + y * four->stride + x]);
}

TEST(GetMFSubImage, LanczosMagnificationKeepsSourcePixelsAndClipsToTheKernel) {
    const FloatImage source = Image({0, 0, 20, 20}, Noise);
    const FloatImage out(GetMFSubImage(source.get(), 8, 1, {0, 0, 80, 80}), ReleaseMFImage);
    ASSERT_NE(out, nullptr);
    // Column 0 needs a source column to its left: the output starts on source column 1.
    EXPECT_EQ(out->window[0], 8);
    EXPECT_EQ(out->window[1], 8);
    const float* origin = out->data + out->offset;
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(origin[8 * k], Noise(1 + k, 1), 1e-6) << k;
}

TEST(GetMFImage, ReadsTheChosenChannel) {
    SyntheticFrames frames(8, 8, 16);
    frames.Draw(0, [](double, double) { return 0.5; });
    frames.Put(0, 2, 3, Pixel{{65535, 0, 13107, 0}});
    SearchScene scene(&frames);
    const struct {
        int channel;
        float value;
    } kCases[] = {{0, (1 + 0.2f) / 4}, {4, (1 + 0.2f) / 4}, {1, 1}, {2, 0}, {3, 0.2f}, {5, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.channel);
        const FloatImage image(scene.GetMFImage(0, 8, 8, 0, {1, 1, 5, 5}, c.channel), ReleaseMFImage);
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(image->data[2 * image->stride + 1], c.value, 1e-5);
    }
    EXPECT_EQ(scene.GetMFImage(0, 8, 8, 0, {1, 1, 9, 5}, 0), nullptr);
    EXPECT_EQ(scene.GetMFImage(0, 8, 8, 7, {1, 1, 5, 5}, 0), nullptr);
}

TEST(LightInvariantRun, GivesTheSameResultWithAndWithoutWorkers) {
    SyntheticFrames frames(64, 64, 16);
    std::mt19937 random(11);
    const Texture texture(random, 0.2);
    frames.Draw(0, texture);
    frames.Draw(1, [&](double x, double y) { return 0.1 + 0.8 * texture(x - 0.3, y + 0.45); });
    TrackerImpArgs a = PixelRequest(0, 64, 64, {30, 31}, {30, 31}, 6, 5, 8);
    a.lightInvariant = 1;
    a.filter = 2;
    QvPoint first{0, 0};
    double firstFom = -1;
    ForEachPool([&](PoolKind kind) {
        SCOPED_TRACE(PoolName(kind));
        SearchScene scene(&frames);
        scene.NewTracker(0);
        QvPoint uv;
        double fom;
        ASSERT_EQ(scene.RunMulti(a, uv, fom), 1);
        if (kind == PoolKind::kNone) {
            first = uv;
            firstFom = fom;
            EXPECT_NEAR(PixelOf(uv, 64, 64).x, 30.3, 0.05);
            EXPECT_NEAR(PixelOf(uv, 64, 64).y, 30.55, 0.05);
        }
        EXPECT_EQ(uv.x, first.x);
        EXPECT_EQ(uv.y, first.y);
        EXPECT_EQ(fom, firstFom);
    });
}

}  // namespace
