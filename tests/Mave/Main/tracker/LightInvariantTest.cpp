/*
 * Checks the light-invariant pattern search, which finds a pattern under an unknown gain and
 * offset, from the image cuts that feed it up to a whole tracker run. Small float images are made
 * from functions of the pixel position, optionally magnified, and searched; the fast search must
 * agree bit for bit with an exhaustive one built here from the exact scores. The last tests read
 * frames through a scene and compare runs across worker pools and with kept patterns. Results are
 * mostly compared exactly, since screening, vector width and threading may change the speed but
 * not the answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/tracker/LIExactScores.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/MFSubImage.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

namespace {

using FloatImage = std::unique_ptr<MFImage, void (*)(MFImage*)>;

// A float image of rect, in a 64 x 64 frame, with value(x, y) at frame pixel (x, y).
FloatImage Image(const QvRect& rect, const std::function<float(int, int)>& value) {
    // The right and bottom edges of rect are exclusive. Rows are stride apart, which need not
    // equal the width, and the image is released through the deleter even when an assertion leaves
    // the test early.
    FloatImage image(NewMFImage(rect, 64, 64), ReleaseMFImage);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            image->data[(y - rect.top) * image->stride + (x - rect.left)] = value(x, y);
    return image;
}

// Seeding from the position makes the value a pure function of the pixel, so a pattern and a
// search image can ask for the same noise independently and in any order. Pixels get distinct
// seeds while y stays within 0 to 130: (3, 2) uses 395, but (0, 131) would repeat (1, 0).
float Noise(int x, int y) {
    std::mt19937 random(unsigned(x * 131 + y));
    return std::uniform_real_distribution<float>(0, 1)(random);
}

TEST(LILowSearch, FitsGainAndOffsetAndRejectsInversionsAndConstantWindows) {
    // The pattern is the search image at (3, 2), which is 2 P + 0.1 there.
    const FloatImage pattern = Image({0, 0, 9, 7}, Noise);
    // The 9 x 7 block at (3, 2) holds the pattern with gain 2 and offset 0.1. Around it the noise
    // is read 40 columns further on, so no part of the surroundings repeats the pattern.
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
    // The images exceed the pattern by one column and one row, which leaves the placement at (0,
    // 0) alone. The inverted window would fit perfectly with a gain of -1, and the constant one
    // has no variation to fit, so a result of 0 shows that each is turned down rather than
    // outscored.
    for (const MFImage* search : {inverted.get(), constant.get()})
        EXPECT_EQ(TrackerAccess::LILowSearch(const_cast<MFImage*>(search), pattern.get(), offset, fom), 0);
}

// The exhaustive search: every candidate's exact score, the best refined by parabolas.
int ExhaustiveSearch(const MFImage& search, const MFImage& pattern, QvPoint& offset, double& fom) {
    // The size difference is the number of candidates, so the placement flush with the right or
    // bottom edge is not among them: 16 columns against 9 give offsets 0 to 6, not 7.
    const int nx = search.width - pattern.width, ny = search.height - pattern.height;
    LIExactScores scores;
    // Make has to succeed before Score and Count are used. Its failure returns -1, apart from the
    // 0 and 1 that the tests expect of a search.
    if (!scores.Make(search, pattern, nx, ny)) return -1;
    std::vector<double> grid(nx * ny);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) grid[y * nx + x] = scores.Score(x, y);
    double best;
    const int result = SearchPeak<double>(grid.data(), nx, ny, 1e10, offset, best);
    // The refined minimum can dip slightly below zero, which would make the root NaN, so it is
    // clamped first. Dividing by the count turns the summed score into a mean, and the root brings
    // it back to the scale of pixel values.
    fom = std::sqrt(std::max(best, 0.0) / scores.Count());
    return result;
}

TEST(LILowSearch, ScreenedSearchEndsOnTheExhaustiveBest) {
    // Smooth textures and per-pixel noise, seen with another gain and offset at a sub-pixel shift:
    // at frame scale with every pattern pixel screened, and magnified by 4 with every other one.
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (const bool magnified : {false, true}) {
            SCOPED_TRACE(testing::Message() << seed << (magnified ? " magnified" : ""));
            std::mt19937 random(seed);
            const Texture texture(random, 0.3);
            // Odd seeds use the smooth texture and even seeds the noise. Noise is defined per
            // whole pixel, so it is shifted by whole pixels below instead of by dx and dy.
            const bool noisy = seed % 2 == 0;
            const double dx = 0.1 * seed, dy = 0.45 - 0.07 * seed;
            const auto seen = [&](double x, double y) {
                return noisy ? Noise(int(x), int(y)) : float(texture(x, y));
            };
            const FloatImage seed0 = Image({20, 20, 31, 30}, [&](int x, int y) { return seen(x, y); });
            // The frame cut starts 6 columns and 5 rows before the seed cut, so an unshifted
            // pattern would lie at (6, 5). Seed 2 shifts the noise by (6, 1), which puts the match
            // at (12, 6), in the last of the 24 - 11 = 13 candidate columns.
            const FloatImage frame1 = Image({14, 15, 38, 36}, [&](int x, int y) {
                return 0.2f + 0.7f * (noisy ? seen(x - 3 * (seed % 3), y - 1) : seen(x - dx, y - dy));
            });
            QvPoint got, want;
            // The two start values differ, so a search that left its figure of merit unset could
            // not pass as equal.
            double gotFom = -1, wantFom = -2;
            if (magnified) {
                // The windows are in magnified pixels and stay inside the source cut to leave room
                // for the filter: 84 / 4 = 21 is one column in from the cut's left edge at 20, and
                // the last column, 116, lies on source column 29 of 20 to 30.
                const FloatImage pattern(GetMFSubImage(seed0.get(), 4, 1, {84, 84, 117, 113}),
                                         ReleaseMFImage);
                const FloatImage search(GetMFSubImage(frame1.get(), 4, 1, {70, 70, 135, 129}),
                                        ReleaseMFImage);
                ASSERT_NE(pattern, nullptr);
                ASSERT_NE(search, nullptr);
                ASSERT_EQ(TrackerAccess::LILowSearch(search.get(), pattern.get(), got, gotFom, 2),
                          ExhaustiveSearch(*search, *pattern, want, wantFom));
            } else {
                ASSERT_EQ(TrackerAccess::LILowSearch(frame1.get(), seed0.get(), got, gotFom),
                          ExhaustiveSearch(*frame1, *seed0, want, wantFom));
            }
            // Exact equality is meant. The screen may only discard candidates, and the survivors
            // must get the same score and the same parabola refinement as in the exhaustive
            // search; a tolerance would hide a neighbouring candidate winning by a hair.
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(gotFom, wantFom);
        }
}

TEST(LILowSearch, ScreenedMagnifiedSearchEndsOnTheExhaustiveBestOfOrientedAndPeriodicTextures) {
    // Stripes at any angle (long valleys of the score, minima side by side on diagonals) and crossed
    // gratings (one minimum a period), each over a weak irregular texture, seen with another gain and
    // offset at a sub-pixel shift and magnified by 4; the screen takes every other pattern pixel.
    constexpr int kCases = 300;
    int mismatches = 0;
    for (int i = 0; i < kCases; ++i) {
        std::mt19937 random(1000 + i);
        std::uniform_real_distribution<double> unit(0, 1);
        const Texture irregular(random, 0.2);
        // The wavelengths run from 4 to 10 source pixels, so a pattern about 10 pixels wide spans
        // at least one period or so, and several minima can compete within the search range.
        const double angle = 2 * M_PI * unit(random), k = 2 * M_PI / (4 + 6 * unit(random));
        const double phase = 2 * M_PI * unit(random), ky = 2 * M_PI / (4 + 6 * unit(random));
        const bool periodic = i % 2 == 1;
        const auto texture = [&](double x, double y) {
            const double stripes =
                periodic ? 0.12 * std::sin(k * x + phase) + 0.12 * std::sin(ky * y - phase)
                         : 0.15 * std::sin(k * (x * std::cos(angle) + y * std::sin(angle)) + phase);
            return float(irregular(x, y) + stripes);
        };
        // Shifts below one source pixel become up to 4 magnified ones. The cuts start 4 source
        // pixels apart, so a shift of 0.5 puts the match near column 4 * 4 + 0.5 * 4 = 18.
        const double dx = unit(random), dy = unit(random);
        constexpr int f = 4;
        const FloatImage seed0 = Image({20, 20, 31, 30}, [&](int x, int y) { return texture(x, y); });
        const FloatImage frame1 =
            Image({16, 16, 35, 34}, [&](int x, int y) { return 0.1f + 0.8f * texture(x - dx, y - dy); });
        // The + 1 takes in the output column that falls exactly on the last source column: 30 * 4
        // = 120 lies inside the exclusive end of 121, while 121 to 123 would need a source column
        // 31.
        const FloatImage pattern(GetMFSubImage(seed0.get(), f, 1, {20 * f, 20 * f, 30 * f + 1, 29 * f + 1}),
                                 ReleaseMFImage);
        const FloatImage search(GetMFSubImage(frame1.get(), f, 1, {16 * f, 16 * f, 34 * f + 1, 33 * f + 1}),
                                ReleaseMFImage);
        ASSERT_NE(pattern, nullptr);
        ASSERT_NE(search, nullptr);
        QvPoint got, want;
        double gotFom = -1, wantFom = -2;
        const int result = TrackerAccess::LILowSearch(search.get(), pattern.get(), got, gotFom, f / 2);
        const int wanted = ExhaustiveSearch(*search, *pattern, want, wantFom);
        // A mismatch is recorded without ending the loop, so one run lists all the failing cases.
        // A NaN in either result also counts, since it compares unequal to everything.
        if (result != wanted || got.x != want.x || got.y != want.y || gotFom != wantFom) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << (periodic ? " periodic" : " oriented") << ": at (" << got.x
                          << ", " << got.y << ") for (" << want.x << ", " << want.y << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(GetMFSubImage, MagnifiesOntoSourcePixelsAndFallsBackToBilinear) {
    // Three columns at magnification 4: nine output columns, the last on the last source column.
    const FloatImage narrow = Image({10, 10, 13, 16}, [](int x, int y) { return float(x * x + y); });
    const FloatImage four(GetMFSubImage(narrow.get(), 4, 0, {40, 40, 49, 61}), ReleaseMFImage);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->width, 9);
    EXPECT_EQ(four->extent[2] - four->extent[0], 9);
    // The window's first pixel is at data + offset, and extent can be read separately from it;
    // indexing from data alone is right only where no offset applies.
    const float* row = four->data + four->offset;
    EXPECT_EQ(row[0], 10 * 10 + 10);
    EXPECT_EQ(row[8], 12 * 12 + 10);
    // The source is quadratic in x, so the halfway value tells the filters apart: bilinear gives
    // 110.5 + 10, whereas the true curve at 10.5 gives 110.25 + 10.
    EXPECT_FLOAT_EQ(row[2], 0.5f * (100 + 121) + 10);  // halfway, bilinear

    // Narrower than six columns: Lanczos-3 gives way to bilinear.
    const FloatImage lanczos3(GetMFSubImage(narrow.get(), 4, 2, {40, 40, 49, 61}), ReleaseMFImage);
    ASSERT_NE(lanczos3, nullptr);
    for (int y = 0; y < four->height; ++y)
        for (int x = 0; x < four->width; ++x)
            EXPECT_EQ(lanczos3->data[lanczos3->offset + y * lanczos3->stride + x],
                      four->data[four->offset + y * four->stride + x]);
}

TEST(GetMFSubImage, APatternCutFromTheSearchedFrameMatchesItExactly) {
    // The pattern magnified from its own small cut of the frame ends in a column that lies inside the
    // search image: both must be made alike, on every vector width, for the match to score 0.
    std::mt19937 random(5);
    const Texture texture(random, 0.3);
    const auto value = [&](int x, int y) { return float(texture(x, y)); };
    const FloatImage seed0 = Image({20, 20, 31, 30}, value);
    const FloatImage frame = Image({14, 15, 38, 36}, value);
    // The feature mask is a global that other code reads, so it is saved here and put back right
    // after the two cuts. That has to come before the assertions, which would leave the test with
    // the bits still cleared.
    const uint32_t probed = cpu_features;
    for (const int f : {4, 8})
        for (const int filter : {0, 1, 2, 3}) {
            std::vector<float> firstWidth;
            // The first pass clears nothing and sets the reference values; the second hides
            // AVX-512. On a processor without it both passes take the same path and agree
            // trivially.
            for (const uint32_t cleared : {0u, kCpuAvx512F}) {
                SCOPED_TRACE(testing::Message()
                             << "x" << f << " filter " << filter << " cleared " << cleared);
                cpu_features = probed & ~cleared;
                const FloatImage pattern(
                    GetMFSubImage(seed0.get(), f, filter, {20 * f, 20 * f, 30 * f + 1, 29 * f + 1}),
                    ReleaseMFImage);
                const FloatImage search(
                    GetMFSubImage(frame.get(), f, filter, {14 * f, 15 * f, 37 * f + 1, 35 * f + 1}),
                    ReleaseMFImage);
                cpu_features = probed;
                ASSERT_NE(pattern, nullptr);
                ASSERT_NE(search, nullptr);
                QvPoint offset;
                double fom = -1;
                ASSERT_EQ(TrackerAccess::LILowSearch(search.get(), pattern.get(), offset, fom, f / 2), 1);
                // The expected place comes from the windows actually returned, because a filter
                // may clip them to its kernel. Without clipping at magnification 4 it would be 80
                // - 56 = 24 columns.
                EXPECT_EQ(std::lround(offset.x), pattern->window[0] - search->window[0]);
                EXPECT_EQ(std::lround(offset.y), pattern->window[1] - search->window[1]);
                EXPECT_LT(fom, 1e-6);
                std::vector<float> values;
                // Pixels are copied row by row so that padding between rows stays out of the
                // comparison.
                for (int y = 0; y < pattern->height; ++y)
                    for (int x = 0; x < pattern->width; ++x)
                        values.push_back(pattern->data[pattern->offset + y * pattern->stride + x]);
                if (firstWidth.empty())
                    firstWidth = values;
                else
                    EXPECT_EQ(values, firstWidth);
            }
        }
}

TEST(GetMFSubImage, LanczosMagnificationKeepsSourcePixelsAndClipsToTheKernel) {
    const FloatImage source = Image({0, 0, 20, 20}, Noise);
    const FloatImage out(GetMFSubImage(source.get(), 8, 1, {0, 0, 80, 80}), ReleaseMFImage);
    ASSERT_NE(out, nullptr);
    // Column 0 needs a source column to its left: the output starts on source column 1.
    EXPECT_EQ(out->window[0], 8);
    EXPECT_EQ(out->window[1], 8);
    const float* origin = out->data + out->offset;
    // At a source pixel the Lanczos kernel is 1 at its centre and 0 at the other whole distances,
    // so every eighth output pixel returns the source value up to rounding.
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(origin[8 * k], Noise(1 + k, 1), 1e-6) << k;
}

TEST(GetMFImage, ReadsTheChosenChannel) {
    SyntheticFrames frames(8, 8, 16);
    frames.Draw(0, [](double, double) { return 0.5; });
    // The values scale to 1, 0 and 13107 / 65535 = 0.2, on a background of 0.5 that matches no
    // expected result. The cut starts at (1, 1), so pixel (2, 3) is read at row 2, column 1.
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
    // A window reaching column 9 of an 8-pixel frame yields null, not a clipped image.
    EXPECT_EQ(scene.GetMFImage(0, 8, 8, 0, {1, 1, 9, 5}, 0), nullptr);
    EXPECT_EQ(scene.GetMFImage(0, 8, 8, 7, {1, 1, 5, 5}, 0), nullptr);
}

TEST(LightInvariantRun, GivesTheSameResultWithAndWithoutWorkers) {
    SyntheticFrames frames(64, 64, 16);
    std::mt19937 random(11);
    const Texture texture(random, 0.2);
    frames.Draw(0, texture);
    // Reading the texture at x - 0.3 and y + 0.45 moves the picture right by 0.3 and up by 0.45,
    // from (30, 31) to (30.3, 30.55). The gain of 0.8 and offset of 0.1 are what the
    // light-invariant search has to ignore.
    frames.Draw(1, [&](double x, double y) { return 0.1 + 0.8 * texture(x - 0.3, y + 0.45); });
    TrackerImpArgs a = PixelRequest(0, 64, 64, {30, 31}, {30, 31}, 6, 5, 8);
    a.lightInvariant = 1;
    a.filter = 2;
    QvPoint first{0, 0};
    double firstFom = -1;
    ForEachPool([&](PoolKind kind) {
        SCOPED_TRACE(PoolName(kind));
        // A new scene for each pool keeps patterns from an earlier pool out of the first search.
        SearchScene scene(&frames);
        scene.NewTracker(0);
        QvPoint uv;
        double fom;
        ASSERT_EQ(scene.RunMulti(a, uv, fom), 1);
        // The run without workers supplies the reference, so it has to come first; another kind
        // before it would be compared with the placeholders 0 and -1.
        if (kind == PoolKind::kNone) {
            first = uv;
            firstFom = fom;
            EXPECT_NEAR(PixelOf(uv, 64, 64).x, 30.3, 0.05);
            EXPECT_NEAR(PixelOf(uv, 64, 64).y, 30.55, 0.05);
        }
        EXPECT_EQ(uv.x, first.x);
        EXPECT_EQ(uv.y, first.y);
        EXPECT_EQ(fom, firstFom);
        // Again with the patterns and their sums kept from the first search.
        QvPoint again;
        double againFom;
        ASSERT_EQ(scene.RunMulti(a, again, againFom), 1);
        EXPECT_EQ(again.x, first.x);
        EXPECT_EQ(again.y, first.y);
        EXPECT_EQ(againFom, firstFom);
    });
    // A new seed frame makes new patterns, whose sums are made anew: as in a fresh scene.
    frames.Draw(2, [&](double x, double y) { return texture(x + 0.6, y - 0.2); });
    TrackerImpArgs fromTwo = a;
    fromTwo.seedFrame = 2;
    SearchScene kept(&frames), fresh(&frames);
    kept.NewTracker(0);
    fresh.NewTracker(0);
    QvPoint uv, want;
    double fom, wantFom;
    // This search leaves patterns of seed frame 0 in the kept scene. If the next one reused them
    // or their sums, it would differ from the fresh scene, which has seen only frame 2 as its
    // seed.
    ASSERT_EQ(kept.RunMulti(a, uv, fom), 1);
    ASSERT_EQ(kept.RunMulti(fromTwo, uv, fom), 1);
    ASSERT_EQ(fresh.RunMulti(fromTwo, want, wantFom), 1);
    EXPECT_EQ(uv.x, want.x);
    EXPECT_EQ(uv.y, want.y);
    EXPECT_EQ(fom, wantFom);
}

}  // namespace
