/*
 * Checks the steps of a tracker's image search one at a time, against results worked out by hand
 * or by a slow reference. SearchPeak is pinned down on literal grids, then serves as the reference
 * for HighSearch by running over sums that PlainSad takes straight from the pixels. The other
 * steps are called through TrackerAccess on small images built here. Tests of vector widths
 * rewrite the global cpu_features and must put it back at their end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/SearchWindow.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"

namespace {

TEST(SearchPeak, ScansRowMajorAndRefinesInteriorBests) {
    // The result is 0 when no cell is below the start, 1 for a best inside the grid and 2 for one
    // on the border, which keeps its whole-cell position. In the first case 2 wins at (1, 1)
    // between 4 and 8, so x = 1 + 0.5 * (4 - 8) / (4 + 8 - 2 * 2) = 0.75; the cells above and
    // below are equal, so y stays 1.
    const struct {
        const char* name;
        int nx, ny;
        std::vector<double> grid;
        int result;
        QvPoint offset;
    } kCases[] = {
        {"parabola on each axis",
         3,
         3,
         {9, 6, 9, 4, 2, 8, 9, 6, 9},
         1,
         {1 + 0.5 * (4 - 8) / (4 + 8 - 4.0), 1}},
        // (1, 1) wins the tie; its equal neighbours pull the parabola half a cell towards them.
        {"ties go to the earliest row, then column",
         4,
         3,
         {9, 9, 9, 9, 9, 1, 1, 9, 9, 1, 9, 9},
         1,
         {1.5, 1.5}},
        {"first column is the border", 3, 3, {9, 9, 9, 1, 2, 3, 9, 9, 9}, 2, {0, 1}},
        {"last row is the border", 3, 3, {9, 9, 9, 9, 9, 9, 9, 1, 9}, 2, {1, 2}},
        {"nothing below the start", 2, 2, {1e30, 1e30, 1e30, 1e30}, 0, {-1, -1}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QvPoint offset{-1, -1};
        double best = 0;
        EXPECT_EQ(SearchPeak<double>(c.grid.data(), c.nx, c.ny, 1e30, offset, best), c.result);
        EXPECT_DOUBLE_EQ(offset.x, c.offset.x);
        EXPECT_DOUBLE_EQ(offset.y, c.offset.y);
    }
}

TEST(ChannelReduce, CopiesOneChannelOrTheLuminanceIntoAllThree) {
    // Channel 4 fits (red + 2 green + blue) / 4, cut to a whole number: (40 + 40 + 10) / 4 = 22.5
    // gives 22, and (100 + 400 + 400) / 4 = 225. Red is byte 2 in the low image but word 0 in the
    // high one.
    const struct {
        int channel;
        uint8_t low;    // from bytes blue 10, green 20, red 40
        uint16_t high;  // from words red 100, green 200, blue 400
    } kCases[] = {{1, 40, 100}, {2, 20, 200}, {3, 10, 400}, {4, 22, 225}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.channel);
        auto* low = new LowImage{static_cast<uint8_t*>(std::malloc(12)), 1, 1, 4, 0, 0, 1, 1};
        low->pixels[0] = 10, low->pixels[1] = 20, low->pixels[2] = 40;
        auto* high = new SubImage{
            static_cast<Pixel*>(std::malloc(sizeof(Pixel) + 16)), 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1};
        high->pixels[0] = Pixel{{100, 200, 400, 7}};
        LowImage* lowOut = TrackerAccess::LowImgChan(low, c.channel);
        SubImage* highOut = TrackerAccess::SubImgChan(high, c.channel);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(lowOut->pixels[e], c.low);
            EXPECT_EQ(highOut->pixels[0].c[e], c.high);
        }
        EXPECT_EQ(highOut->pixels[0].c[3], 7);
        ReleaseLowImage(lowOut);
        ReleaseSubImage(highOut);
    }
    for (const int unchanged : {0, 5}) {
        SCOPED_TRACE(unchanged);
        // This image sits on the stack and its pixels are freed by hand, so for a channel outside
        // 1 to 4 the call must not release it.
        SubImage high{static_cast<Pixel*>(std::malloc(sizeof(Pixel))), 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1};
        high.pixels[0] = Pixel{{100, 200, 400, 7}};
        TrackerAccess::SubImgChan(&high, unchanged);
        EXPECT_EQ(high.pixels[0].c[2], 400);
        std::free(high.pixels);
    }
}

TEST(PlanSearch, FitsBoxesAndSearchAreasIntoTheFrame) {
    constexpr int kW = 64, kH = 48;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The half-extent of a 5-pixel box in the frame magnified 4 times: 5 (4 (W - 1) + 1) / W; the box is
    // 2 rint(that) + 1 = 41 pixels wide.
    const double kMagnifiedHalf = 5.0 * (4 * (kW - 1) + 1) / kW;
    // At scale 1 a half box of 5 around x = 58 reaches the last column, 63, and is refused; around
    // 57 it ends at 62 and fits. NaN and 1e12 must be refused before a conversion to int, which
    // C++ leaves undefined for them.
    const struct {
        const char* name;
        int scale;
        QvPoint seedPx, predictedPx;
        int halfBox;
        bool fits;
    } kCases[] = {
        {"inside", 1, {30, 20}, {31, 22}, 5, true},
        {"box ending at the last column", 1, {kW - 1 - 5, 20}, {30, 20}, 5, false},
        {"box ending one column before", 1, {kW - 2 - 5, 20}, {30, 20}, 5, true},
        // In the magnified frame the box may end at f (W - 1), its last pixel.
        {"magnified box ending at the last pixel",
         4,
         {(4 * (kW - 1) - 41 + kMagnifiedHalf) / 4, 20},
         {30, 20},
         5,
         true},
        {"search area clipped below the box", 1, {30, 20}, {1, 20}, 5, false},
        {"seed not a number", 4, {nan, 20}, {30, 20}, 5, false},
        {"prediction far outside", 4, {30, 20}, {1e12, 20}, 5, false},
        {"negative box", 1, {30, 20}, {30, 20}, -3, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const TrackerImpArgs a = PixelRequest(0, kW, kH, c.seedPx, c.predictedPx, c.halfBox, 3, c.scale);
        SearchWindow plan{};
        EXPECT_EQ(PlanSearch(a, c.scale, 1, plan), c.fits);
        // The one fitting row at scale 4 has its seed solved backwards from the edge: 4 * seed -
        // 19.77 = 211 is the left side, and 211 + 41 = 252 = 4 * 63.
        if (c.fits && c.scale == 4) {
            EXPECT_EQ(plan.box.right, 4 * (kW - 1));
        }
    }
}

TEST(HighSearchBW, BothSignsScoreAFlatImageAlikeAndTakeTheFirstCandidate) {
    SubImage flat{
        static_cast<Pixel*>(std::malloc(sizeof(Pixel) * 400)), 20, 20, 20, 0, 400, 0, 0, 20, 20, 20, 20};
    for (int i = 0; i < 400; ++i) flat.pixels[i] = Pixel{{32768, 32768, 32768, 0}};
    TrackedScene scene;
    TrackerCache& cache = *scene.caches[scene.NewTracker(0)];
    double foms[2];
    for (const double sign : {1.0, -1.0}) {
        QvPoint offset{-1, -1};
        double& fom = foms[sign < 0];
        // All candidates tie on a flat image, so the first one, (0, 0), stays best; it lies on the
        // border, hence the 2. The grey is about half of 65535, which puts the score near 0.5 for
        // either sign.
        EXPECT_EQ(TrackerAccess::HighSearchBW(&flat, {0, 0, 9, 7}, offset, fom, sign, &cache), 2);
        EXPECT_EQ(offset.x, 0);
        EXPECT_EQ(offset.y, 0);
    }
    EXPECT_EQ(foms[0], foms[1]);
    EXPECT_NEAR(foms[0], 0.5, 1e-3);
    EXPECT_EQ(cache.discWidth, 9);
    EXPECT_EQ(cache.discHeight, 7);
    std::free(flat.pixels);
}

// A w x h 16-bit image of random words, the fourth word too.
SubImage* RandomImage(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    auto* image = new SubImage{
        static_cast<Pixel*>(std::malloc(sizeof(Pixel) * w * h + 16)), w, h, w, 0, w * h, 0, 0, w, h, w, h};
    for (int i = 0; i < w * h; ++i)
        for (uint16_t& word : image->pixels[i].c) word = static_cast<uint16_t>(random());
    return image;
}

// The plain sum of channel-word differences between the pattern and the window at (x, y).
int64_t PlainSad(const SubImage& search, const SubImage& pattern, int x, int y) {
    // The window must lie inside the search image; nothing here checks it. The fourth word is left
    // out, so a search that counted its random values would disagree with this sum.
    int64_t sum = 0;
    for (int r = 0; r < pattern.height; ++r)
        for (int m = 0; m < pattern.width; ++m)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(search.pixels[(y + r) * search.stride + x + m].c[c]) -
                                int(pattern.pixels[r * pattern.stride + m].c[c]));
    return sum;
}

// Pastes the pattern into the search image at (x, y), its first word changed by one.
void PasteNearCopy(SubImage& search, const SubImage& pattern, int x, int y) {
    for (int r = 0; r < pattern.height; ++r)
        for (int m = 0; m < pattern.width; ++m) {
            Pixel& p = search.pixels[(y + r) * search.stride + x + m];
            p = pattern.pixels[r * pattern.stride + m];
            // Each pasted pixel is off by one, so an intact copy scores w * w instead of 0, for
            // example 25 at width 5.
            p.c[0] ^= 1;
        }
}

TEST(HighSearch, FindsThePeakOfTheFullGridWithEveryVectorWidth) {
    CheckCPUFeatures();
    const uint32_t features = cpu_features;
    const struct {
        const char* name;
        std::vector<std::array<int, 2>> copies;
    } kCases[] = {
        {"at the middle", {{3, 2}}},
        {"in a corner", {{0, 0}}},
        {"in the last cell", {{5, 3}}},
        {"two equal copies, the later one in the middle", {{1, 1}, {3, 2}}},
        {"no copy", {}},
    };
    for (const auto& c : kCases)
        for (const int w : {1, 2, 5, 7, 12, 23}) {
            SCOPED_TRACE(c.name + std::string(", width ") + std::to_string(w));
            SubImage* search = RandomImage(w + 6, w + 4, 1);
            SubImage* pattern = RandomImage(w, w, 2);
            // Later copies overwrite earlier ones. (1, 1) and (3, 2) stay apart at widths 1 and 2,
            // which makes a true tie; from width 5 they overlap and the first is damaged.
            for (const auto& at : c.copies) PasteNearCopy(*search, *pattern, at[0], at[1]);
            // The size differences of 6 and 4 leave 7 x 5 places for the pattern, but the search
            // covers 6 x 4 of them, without the last column and row. That makes (5, 3) a border
            // cell.
            const int nx = 6, ny = 4;
            std::vector<double> grid;
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) grid.push_back(double(PlainSad(*search, *pattern, x, y)));
            QvPoint want;
            double best;
            const int wantResult = SearchPeak<double>(grid.data(), nx, ny, 1e30, want, best);
            // The masks only clear bits, so no path is chosen that the processor lacks. An 8-byte
            // pixel goes 2, 4 or 8 to a 128, 256 or 512-bit register; width 23 = 2 * 8 + 7 leaves
            // a remainder.
            for (const uint32_t path :
                 {features, features & ~kCpuAvx512Bw, features & ~(kCpuAvx512Bw | kCpuAvx2)}) {
                cpu_features = path;
                QvPoint offset;
                double fom;
                EXPECT_EQ(TrackerAccess::HighSearch(search, pattern, offset, fom), wantResult);
                EXPECT_EQ(offset.x, want.x);
                EXPECT_EQ(offset.y, want.y);
                // 196605 is 3 * 65535, the largest difference one pixel can have, so the score
                // runs from 0 to 1 whatever the width.
                EXPECT_DOUBLE_EQ(fom, best / (w * w * 196605.0));
            }
            ReleaseSubImage(search);
            ReleaseSubImage(pattern);
        }
    cpu_features = features;
}

TEST(HighSearchSym, ScoresAlikeWithEitherVectorWidth) {
    CheckCPUFeatures();
    const uint32_t features = cpu_features;
    SubImage* search = RandomImage(19, 15, 3);
    for (const int w : {1, 4, 9}) {
        SCOPED_TRACE(w);
        double foms[2];
        QvPoint offsets[2];
        // The bool doubles as the index: 0 is the run without AVX2, 1 the run with the full set.
        // Their scores must be equal to the last bit.
        for (const bool wide : {false, true}) {
            cpu_features = wide ? features : features & ~kCpuAvx2;
            TrackerAccess::HighSearchSym(search, {0, 0, w, w + 1}, offsets[wide], foms[wide]);
        }
        EXPECT_EQ(foms[0], foms[1]);
        EXPECT_EQ(offsets[0].x, offsets[1].x);
    }
    ReleaseSubImage(search);
    cpu_features = features;
}

}  // namespace
