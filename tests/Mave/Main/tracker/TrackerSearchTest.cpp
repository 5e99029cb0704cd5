/*
 * Exercises the tracker's searches on synthetic frames where the true position of a feature is
 * known. Synthetic frames hold the drawn pictures, a search scene runs requests against them, and
 * the answer comes back as a result code plus normalised coordinates, which are turned into pixels
 * before they are compared with the truth. Statistical tests draw random trials from a fixed seed
 * and bound the mean and 95th percentile error. The others build one small scene and check a
 * border, a failure or the reuse of cached data. Frames must be drawn and a tracker created before
 * a search is run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

namespace {

constexpr int kW = 96, kH = 96;
constexpr int kTrials = 60;
constexpr double kMaxTurn = M_PI / 180;  // one degree

// These values go into requests as the kind of search, so their numbers matter: several tests
// below pass a plain 0 for a pattern, and 5 stands for a kind without a matcher.
enum Kind { kPattern = 0, kBlack = 1, kWhite = 2, kSymmetric = 3 };

// One search problem with its answer. For a pattern the truth is where the seed point itself has
// moved to. For the other kinds it is the feature's own centre, which can lie up to half a pixel
// from the rounded seed on each axis.
struct Trial {
    Picture seed, tracked;
    QvPoint seedPx, truthPx, predictedPx;
};

// A textured feature at c moved by t and turned by angle about c; the prediction is the seed position.
Trial MovedTexture(std::mt19937& random, double amplitude) {
    std::uniform_real_distribution<double> centre(40, 56), shift(-3, 3), turn(-kMaxTurn, kMaxTurn);
    const Texture texture(random, amplitude);
    const QvPoint c{centre(random), centre(random)}, t{shift(random), shift(random)};
    const double a = turn(random), cs = std::cos(a), sn = std::sin(a);
    // Maps a tracked pixel back to the seed: subtract the new centre, undo the rotation, add the
    // old centre. At x = c.x + t.x, y = c.y + t.y both differences are 0, so the texture is read
    // exactly at c. The capture is by value because the picture outlives this function.
    Picture moved = [=](double x, double y) {
        const double dx = x - c.x - t.x, dy = y - c.y - t.y;
        return texture(c.x + cs * dx + sn * dy, c.y - sn * dx + cs * dy);
    };
    return {texture, moved, c, {c.x + t.x, c.y + t.y}, c};
}

// A feature of the given profile at a random place; the prediction up to 1.5 pixels off.
Trial Feature(std::mt19937& random, std::function<double(double dx, double dy)> profile) {
    std::uniform_real_distribution<double> centre(40, 56), miss(-1.5, 1.5);
    const Texture texture(random, 0.0);
    const QvPoint c{centre(random), centre(random)};
    Picture picture = [=](double x, double y) { return texture(x, y) + profile(x - c.x, y - c.y); };
    // The same picture serves both frames, so nothing moves; the search has to recover the
    // sub-pixel centre from a rounded seed and a prediction that misses it.
    return {
        picture, picture, {std::round(c.x), std::round(c.y)}, c, {c.x + miss(random), c.y + miss(random)}};
}

// A Gaussian with a standard deviation of 2.2 pixels; the sign of depth makes it brighter or
// darker than its surroundings. With depth 0.35 it is 0.35 at the centre and about 0.21 at a
// distance of 2.2.
double Spot(double dx, double dy, double depth) {
    return depth * std::exp(-(dx * dx + dy * dy) / (2 * 2.2 * 2.2));
}

// The amplitude matters only to the textured kind; the feature kinds have fixed strengths.
Trial MakeTrial(int kind, std::mt19937& random, double amplitude) {
    switch (kind) {
        case kBlack:
            return Feature(random, [](double dx, double dy) { return Spot(dx, dy, -0.35); });
        case kWhite:
            return Feature(random, [](double dx, double dy) { return Spot(dx, dy, 0.35); });
        case kSymmetric:
            // Even in dx and in dy, so mirroring about the centre leaves it unchanged, while the
            // cosines add side lobes of the opposite sign: at dx = pi, dy = 0 the value is about
            // -0.20 against 0.35 in the middle.
            return Feature(random, [](double dx, double dy) {
                return 0.35 * std::exp(-(dx * dx + dy * dy) / (2 * 3.0 * 3.0)) * std::cos(1.0 * dx) *
                       std::cos(0.9 * dy);
            });
        default:
            return MovedTexture(random, amplitude);
    }
}

// The errors in pixels of kTrials runs of RunMulti; trials that fail count as 99.
// With lightChange the tracked frame's contrast about mid-grey changes by a random gain within
// 1 ± lightChange and its brightness by an offset within ± lightChange / 2.
std::vector<double> Errors(int kind, int bits, int f, int filter, int lightInvariant, unsigned seed,
                           double lightChange = 0) {
    SyntheticFrames frames(kW, kH, bits);
    SearchScene scene(&frames);
    scene.NewTracker(0);
    std::mt19937 random(seed);
    std::vector<double> errors;
    for (int i = 0; i < kTrials; ++i) {
        // The weaker texture leaves room for the light change. At lightChange 0.3 the gain reaches
        // 1.3 and the offset 0.15, so a swing of 0.3 about mid-grey could become 0.54 and pass
        // white, while 0.15 becomes at most 0.345.
        const Trial trial = MakeTrial(kind, random, lightChange > 0 ? 0.15 : 0.3);
        // Only the neighbourhood that the searches read.
        const QvRect near{int(trial.seedPx.x) - 22, int(trial.seedPx.y) - 22, int(trial.seedPx.x) + 22,
                          int(trial.seedPx.y) + 22};
        // Each trial has its own pair of frame numbers, even for the seed and odd for the tracked
        // frame: trial 3 uses 6 and 7.
        frames.Draw(2 * i, trial.seed, &near);
        // With lightChange 0 both draws give 0, so the gain is 1 and the offset 0, but they still
        // advance the generator.
        std::uniform_real_distribution<double> change(-lightChange, lightChange);
        const double gain = 1 + change(random), offset = change(random) / 2;
        const Picture tracked = [&](double x, double y) {
            return 0.5 + gain * (trial.tracked(x, y) - 0.5) + offset;
        };
        frames.Draw(2 * i + 1, tracked, &near);
        // Patterns get the wider margin because they move up to 3 pixels on each axis, while the
        // other predictions miss by at most 1.5.
        TrackerImpArgs a =
            PixelRequest(kind, kW, kH, trial.seedPx, trial.predictedPx, 8, kind == kPattern ? 6 : 4, f);
        a.seedFrame = 2 * i;
        a.frame = 2 * i + 1;
        a.lightInvariant = lightInvariant;
        a.filter = filter;
        QvPoint uv{0, 0};
        double fom = -1;
        const int result = scene.RunMulti(a, uv, fom);
        const QvPoint at = PixelOf(uv, kW, kH);
        // Result 2, a match on the border of the search, also counts as a failure here. One
        // failure among 60 trials adds 99 / 60 = 1.65 to the mean, so a limit of 0.05 demands that
        // all of them succeed.
        errors.push_back(result == 1 ? std::hypot(at.x - trial.truthPx.x, at.y - trial.truthPx.y) : 99);
        frames.Forget(2 * i);
        frames.Forget(2 * i + 1);
    }
    return errors;
}

TEST(TrackerSearch, EveryKindFindsItsFeatureToAFractionOfAPixel) {
    const struct {
        const char* name;
        int kind, bits, f, filter;  // filter 1 Lanczos-2, 0 bilinear
    } kCases[] = {
        {"pattern, 8-bit, x4", kPattern, 8, 4, 1},
        {"pattern, 16-bit, x4", kPattern, 16, 4, 1},
        {"pattern, 16-bit, x4, bilinear", kPattern, 16, 4, 0},
        {"pattern, 16-bit, x8", kPattern, 16, 8, 1},
        {"black spot, 8-bit", kBlack, 8, 4, 1},
        {"black spot, 16-bit, bilinear", kBlack, 16, 4, 0},
        {"white spot, 16-bit, x8", kWhite, 16, 8, 1},
        {"symmetric, 8-bit", kSymmetric, 8, 4, 1},
        {"symmetric, 16-bit, bilinear", kSymmetric, 16, 4, 0},
        // Unmagnified, the fine grid must reach past the feature on both sides of the prediction.
        {"black spot, 16-bit, x1", kBlack, 16, 1, 0},
        {"white spot, 8-bit, x1", kWhite, 8, 1, 0},
    };
    // Trials depend on the kind and the random seed but not on bit depth, magnification or filter,
    // so cases of one kind are measured on the same pictures.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ErrorStats stats = StatsOf(Errors(c.kind, c.bits, c.f, c.filter, 0, 7));
        EXPECT_LT(stats.mean, 0.05);
        EXPECT_LT(stats.p95, 0.15);
    }
}

TEST(TrackerSearch, LightInvariantMatchingHoldsUnderGainAndOffsetChanges) {
    const ErrorStats invariant = StatsOf(Errors(kPattern, 16, 4, 1, 1, 5, 0.3));
    EXPECT_LT(invariant.mean, 0.05);
    EXPECT_LT(invariant.p95, 0.15);
    // The same random seed and light change repeat the very same trials, so the two means differ
    // only through the matching method. This shows that the light change is strong enough to need
    // the invariant one.
    const ErrorStats plain = StatsOf(Errors(kPattern, 16, 4, 1, 0, 5, 0.3));
    EXPECT_GT(plain.mean, 10 * invariant.mean);
}

}  // namespace

namespace {

// A texture on frame 0 and the same texture moved by (dx, dy) on frame 1, in a 96 x 96 shot.
struct MovedScene {
    explicit MovedScene(double dx, double dy) : frames(kW, kH, 16), scene(&frames) {
        std::mt19937 random(3);
        const Texture texture(random, 0.3);
        frames.Draw(0, texture);
        // Reading the texture at x - dx shifts it by +dx: what was at 48 on frame 0 appears at
        // 48.4 on frame 1 for dx = 0.4.
        frames.Draw(1, [=](double x, double y) { return texture(x - dx, y - dy); });
        scene.NewTracker(0);
    }
    // Must stay declared before the scene, which is constructed with its address and is destroyed
    // first.
    SyntheticFrames frames;
    SearchScene scene;
};

TEST(TrackerSearch, EdgesMissingFramesAndKindsGiveTheirResults) {
    // dropFrame is the frame to forget, with -1 for none. The column cases straddle a limit: a box
    // of half-width 8 centred at 87 reaches column 95, the last one, and fails, while a centre of
    // 86 reaches 94 and works.
    const struct {
        const char* name;
        QvPoint seed, predicted;
        int kind, f, dropFrame, result;
    } kCases[] = {
        {"search area clipped narrower than the box", {48, 48}, {2, 48}, 0, 4, -1, 0},
        {"seed box touching the last column", {kW - 1 - 8, 48}, {kW - 1 - 8, 48}, 0, 4, -1, 0},
        {"seed box one column inside", {kW - 2 - 8, 48}, {kW - 2 - 18, 48}, 0, 4, -1, 1},
        {"seed frame missing", {48, 48}, {48, 48}, 0, 4, 0, 0},
        {"tracked frame missing", {48, 48}, {48, 48}, 0, 4, 1, 0},
        {"no matcher for kind 5", {48, 48}, {48, 48}, 5, 4, -1, -99},
        {"odd magnification counts as 1", {48, 48}, {48, 48}, 0, 3, -1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MovedScene moved(0.4, -0.3);
        if (c.dropFrame >= 0) moved.frames.Forget(c.dropFrame);
        const TrackerImpArgs a = PixelRequest(c.kind, kW, kH, c.seed, c.predicted, 8, 6, c.f);
        // Starts away from 0 so that the check below proves the call wrote to it.
        QvPoint uv{5, 5};
        double fom = -1;
        EXPECT_EQ(moved.scene.RunMulti(a, uv, fom), c.result);
        if (c.result == -99) {
            EXPECT_EQ(uv.x, 0);
        }
    }
}

TEST(TrackerSearch, OddRequestsFailCleanly) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::function<void(TrackerImpArgs&)> change;
    } kCases[] = {
        {"frame one pixel wide", [](TrackerImpArgs& a) { a.width = 1; }},
        {"frame without rows", [](TrackerImpArgs& a) { a.height = 0; }},
        {"box size not a number", [=](TrackerImpArgs& a) { a.size.x = nan; }},
        {"negative box", [](TrackerImpArgs& a) { a.size.y = -0.1; }},
        {"huge margin", [](TrackerImpArgs& a) { a.search.x = 1e300; }},
        {"prediction at infinity", [](TrackerImpArgs& a) { a.predicted.y = HUGE_VAL; }},
        {"no such depth", [](TrackerImpArgs& a) { a.depth = 7; }},
        {"no such tracker", [](TrackerImpArgs& a) { a.tracker = 99; }},
        {"negative tracker", [](TrackerImpArgs& a) { a.tracker = -1; }},
    };
    // Each change is applied alone to an otherwise ordinary request, once for each matching
    // method, and must give result 0. The position and figure of merit are not looked at.
    for (const bool lightInvariant : {false, true})
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (lightInvariant ? ", light-invariant" : ""));
            MovedScene moved(0.4, -0.3);
            TrackerImpArgs a = PixelRequest(0, kW, kH, {48, 48}, {48, 48}, 8, 6, 4);
            a.lightInvariant = lightInvariant;
            c.change(a);
            QvPoint uv;
            double fom;
            EXPECT_EQ(moved.scene.RunMulti(a, uv, fom), 0);
        }
}

TEST(TrackerSearch, PatternAtMagnificationOneKeepsTheCoarseResult) {
    // Moved further than the margin: the coarse best lies on the border of its grid, and a fine search
    // from there on the border of its doubled area.
    MovedScene moved(5.3, 0.2);
    // At magnification 1 the coarse position is kept and reported as found, though the feature is
    // 4.3 pixels further on. At 4 the fine search also ends on its border, which gives result 2.
    for (const int f : {1, 4}) {
        SCOPED_TRACE(f);
        QvPoint uv;
        double fom = -1;
        const int result =
            moved.scene.RunMulti(PixelRequest(0, kW, kH, {48, 48}, {48, 48}, 8, 3, f), uv, fom);
        EXPECT_EQ(result, f == 1 ? 1 : 2);
        // The coarse grid ends at 49; the doubled fine grid reaches 3.25 pixels past it, short of 53.3.
        EXPECT_NEAR(PixelOf(uv, kW, kH).x, f == 1 ? 49 : 52.25, 1e-9);
    }
}

TEST(TrackerSearch, UnmagnifiedFineSearchesEndInsideTheirGrid) {
    // The fine grid at magnification 1 is centred on the coarse result: a feature near it is found inside
    // the grid, to a fraction of a pixel. (A symmetric feature centred halfway between pixels has no
    // symmetric window at whole pixels, so these lie near a pixel.)
    const QvPoint c{47.15, 50.2};
    const struct {
        int kind;
        std::function<double(double dx, double dy)> profile;
    } kCases[] = {
        {kBlack, [](double dx, double dy) { return Spot(dx, dy, -0.35); }},
        {kWhite, [](double dx, double dy) { return Spot(dx, dy, 0.35); }},
        {kSymmetric,
         [](double dx, double dy) {
             return 0.35 * std::exp(-(dx * dx + dy * dy) / (2 * 3.0 * 3.0)) * std::cos(dx) *
                    std::cos(0.9 * dy);
         }},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.kind);
        SyntheticFrames frames(kW, kH, 16);
        SearchScene scene(&frames);
        scene.NewTracker(0);
        const Picture feature = [&](double x, double y) { return 0.5 + k.profile(x - c.x, y - c.y); };
        frames.Draw(0, feature);
        frames.Draw(1, feature);
        QvPoint uv;
        double fom;
        ASSERT_EQ(scene.RunMulti(PixelRequest(k.kind, kW, kH, {47, 50}, {48.2, 49.4}, 8, 4, 1), uv, fom), 1);
        EXPECT_NEAR(PixelOf(uv, kW, kH).x, c.x, 0.2);
        EXPECT_NEAR(PixelOf(uv, kW, kH).y, c.y, 0.2);
    }
}

TEST(TrackerSearch, FineBorderMatchIsRetriedWithDoubledMargins) {
    SyntheticFrames frames(kW, kH, 16);
    SearchScene scene(&frames);
    scene.NewTracker(0);
    const Picture spot = [](double x, double y) { return 0.5 + Spot(x - 47.3, y - 50.6, 0.3); };
    frames.Draw(0, spot);
    frames.Draw(1, spot);
    // The fine margin of magnification 4 reaches 1.75 pixels; the spot lies 2.2 pixels from the centre.
    TrackerImpArgs a = PixelRequest(kWhite, kW, kH, {48, 48}, {47.3 + 2.2, 50.6}, 8, 0, 4);
    // Replaces the margin of the request. Coordinates span 2 units over the frame, so 7 steps of a
    // quarter pixel, 1.75 pixels, become 2 * 1.75 / 96, about 0.036.
    a.search = {2.0 * 7 / (kW * 4), 2.0 * 7 / (kH * 4)};
    QvPoint uv;
    double fom;
    EXPECT_EQ(scene.RunHigh(a, uv, fom), 2);
    // RunHigh reports the border match and leaves the retry to its caller. Doubled, the margin
    // reaches 3.5 pixels, enough for the 2.2 to the spot.
    a.search = {2 * a.search.x, 2 * a.search.y};
    ASSERT_EQ(scene.RunHigh(a, uv, fom), 1);
    EXPECT_NEAR(PixelOf(uv, kW, kH).x, 47.3, 0.01);
    EXPECT_NEAR(PixelOf(uv, kW, kH).y, 50.6, 0.01);
}

TEST(TrackerSearch, PatternsAreCutOncePerSeedAndTheSearchBufferIsLentBack) {
    MovedScene moved(0.4, 0.7);
    // Lives across both runs, so that what the first one leaves in it can serve the second.
    BulkTrackCache bulk;
    TrackerImpArgs a = PixelRequest(0, kW, kH, {48, 48}, {48, 48}, 8, 6, 4);
    a.cache = &bulk;
    QvPoint first, second;
    double fom;
    ASSERT_EQ(moved.scene.RunMulti(a, first, fom), 1);
    const int fetches = moved.frames.rezFetches;
    // The search buffer is handed back here after a run. Finding the same pointer after the second
    // run shows that it was borrowed and returned, not replaced.
    SubImage* lent = bulk.spare;
    EXPECT_NE(lent, nullptr);
    ASSERT_EQ(moved.scene.RunMulti(a, second, fom), 1);
    EXPECT_EQ(moved.frames.rezFetches, fetches + 1);  // only the search rectangle
    EXPECT_EQ(bulk.spare, lent);
    // Exact equality is intended: the cached pattern must give the same arithmetic as the freshly
    // cut one.
    EXPECT_EQ(first.x, second.x);
    EXPECT_EQ(first.y, second.y);
}

TEST(TrackerSearch, LightInvariantMatchLosesAConstantFrame) {
    MovedScene moved(0.4, 0.7);
    // Replaces the moved texture. A frame of one value has no contrast, so once gain and offset
    // are discounted no position fits better than another, and the search must report a loss
    // instead of a position.
    moved.frames.Draw(1, [](double, double) { return 0.4; });
    TrackerImpArgs a = PixelRequest(0, kW, kH, {48, 48}, {48, 48}, 8, 6, 4);
    a.lightInvariant = 1;
    QvPoint uv;
    double fom;
    EXPECT_EQ(moved.scene.RunMulti(a, uv, fom), 0);
}

}  // namespace
