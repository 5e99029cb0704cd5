/*
 * Tests how roto outlines become sampled closed curves and how those answer inside and
 * row-crossing queries. Outlines come either from plain point arrays, which need no application,
 * or from splines stored in a scene, which the fixture supplies. In both cases the constructor
 * cleans up the points, samples the curve and closes it by repeating the first sample, so counts
 * here are one higher than the number of distinct points. The last test covers the image-based
 * layer, which answers the same inside query without an outline.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/scene/ImageBasedRotoLayer.h"
#include "Mave/Main/scene/RotoSpline.h"

namespace {

constexpr double kTolerance = 0.001;

const QvPoint kSquare[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// Eight flags, enough for the longest outline that uses them.
const char kAllCorners[] = {1, 1, 1, 1, 1, 1, 1, 1};

// Exact on purpose: samples at the given points must be copies, not values computed close to them.
bool Same(QvPoint a, QvPoint b) { return a.x == b.x && a.y == b.y; }

// The application object with a new scene: its camera and shot 0 (1920 x 1080).
class RotoLayers : public ::testing::Test {
  protected:
    // Runs before the first fixture object, and so before its application member, is constructed.
    // Both globals are filled only if still empty, so another suite may have set them up already.
    static void SetUpTestSuite() {
        if (config.Count() == 0) config.LoadBlob(config_bin, config_bin_size);
        if (!colormap_manager) colormap_manager = new ColorMapManager;  // the shot caches prepare frames
    }
    void SetUp() override { app.NewScene(); }

    QvoI app{1, nullptr};
};

TEST_F(RotoLayers, NewCameraOwnsAFullFrameSplineOnItsShot) {
    ASSERT_EQ(1, app.GetCount(8));
    EXPECT_EQ(0, app.GetI(8, 0, splinef::kObject));
    EXPECT_EQ(0, app.GetI(8, 0, splinef::kShot));
    EXPECT_EQ(0, app.GetI(1, 0, 9, 0));
    const scene::Spline frame(&app, 0, 0, kTolerance);
    // Four corners and the closing repeat; straight sides between corners get no extra samples.
    EXPECT_EQ(5, frame.samples.count);
    EXPECT_TRUE(frame.Inside({0, 0}));
}

TEST_F(RotoLayers, BoxSamplesToItsCornersAndInvertSwaps) {
    const scene::Spline box(4, kSquare, kAllCorners, kTolerance);
    ASSERT_EQ(5, box.samples.count);
    // The index wraps, so sample 4 must equal corner 0.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Same(kSquare[i % 4], box.samples[i])) << i;
    const struct {
        QvPoint p;
        bool inside;
    } kCases[] = {{{0, 0}, true}, {{0.99, -0.99}, true}, {{1.01, 0}, false}, {{0, -1.5}, false}};
    for (const auto& c : kCases) EXPECT_EQ(c.inside, box.Inside(c.p)) << c.p.x << ", " << c.p.y;

    const SplineID s = app.NewSpline(0, scene::FullSpline);
    const int on = 1;
    app.Set(DT_INT, &on, sizeof on, 8, s, splinef::kInvert);
    const scene::Spline inverted(&app, s, 0, kTolerance);
    // Inverting leaves the samples alone and only turns the answers round.
    EXPECT_EQ(5, inverted.samples.count);
    EXPECT_FALSE(inverted.Inside({0, 0}));
    EXPECT_TRUE(inverted.Inside({0, 1.5}));
    // The scale is one less than the shot's width, divided by the width.
    EXPECT_NEAR(1919.0 / 1920.0, inverted.scale.x, 1e-12);
}

TEST(RotoOutline, CircleIsOneSmoothClosedCurve) {
    const QvPoint around[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const char smooth[] = {0, 0, 0, 0};
    const scene::Spline circle(4, around, smooth, kTolerance);
    // Smooth points give a curve, which needs many more samples than its four points to stay
    // within the tolerance.
    ASSERT_GT(circle.samples.count, 16);
    EXPECT_TRUE(Same(around[0], circle.samples[0]));
    EXPECT_TRUE(Same(around[0], circle.samples[circle.samples.count - 1]));
    int through = 0;
    for (int i = 0; i < circle.samples.count; ++i) {
        const QvPoint q = circle.samples[i];
        // A curve through four points is only roughly a circle, hence the wide margin.
        EXPECT_NEAR(1.0, std::hypot(q.x, q.y), 0.1) << i;
        for (const QvPoint& p : around) through += Same(p, q);
        if (i > 0) {
            // The value must rise strictly from each sample to the next.
            EXPECT_GT(circle.sampleChord[i], circle.sampleChord[i - 1]);
        }
    }
    // The four given points, with the first one counted again at the end.
    EXPECT_EQ(5, through);
    // The distances from the centre are about 0.85 and 1.13, both clear of the 0.1 margin allowed
    // above.
    EXPECT_TRUE(circle.Inside({0.6, 0.6}));
    EXPECT_FALSE(circle.Inside({0.8, 0.8}));
}

TEST(RotoOutline, IntakeDropsRepeatsAndStartsAtTheFirstCorner) {
    const QvPoint input[] = {{0, -1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const char corners[] = {0, 0, 1, 0, 1};
    const scene::Spline outline(5, input, corners, kTolerance);
    ASSERT_EQ(5, outline.points.count);
    // Input 1 repeats input 0 and is dropped. The order then starts at input 2, the first corner,
    // wraps past the end to 0, and closes on 2 again.
    const int wantSources[] = {2, 3, 4, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wantSources[i], outline.sources[i]) << i;
    // The closing repeat of the first corner is not counted.
    EXPECT_EQ(2, outline.cornerCount);
    EXPECT_TRUE(Same(input[2], outline.samples[0]));
    EXPECT_TRUE(Same(input[2], outline.samples[outline.samples.count - 1]));
}

TEST(RotoOutline, InputEndingOnItsFirstPointIsClosedOnce) {
    const QvPoint closed[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    const char smooth[] = {0, 0, 0, 0, 0};
    const char oneCorner[] = {1, 0, 0, 0, 0};
    for (const char* corners : {smooth, oneCorner}) {
        const scene::Spline outline(5, closed, corners, kTolerance);
        // Four distinct points and one closing point. The input already ends on its first point,
        // so a second closing point would make it 6.
        EXPECT_EQ(5, outline.points.count);
        // A side of zero length could bring a division by zero into the curve, which would show as
        // a NaN or infinity.
        for (int i = 0; i < outline.samples.count; ++i)
            ASSERT_TRUE(std::isfinite(outline.samples[i].x) && std::isfinite(outline.samples[i].y)) << i;
        EXPECT_TRUE(outline.Inside({0.2, 0.2}));
        EXPECT_FALSE(outline.Inside({1.2, 0}));
    }
}

TEST(RotoOutline, WindingCountsEveryTurn) {
    const QvPoint twice[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const scene::Spline doubled(8, twice, kAllCorners, kTolerance);
    // The outline runs round the centre twice. An even-odd rule would call that outside, so the
    // winding must count as nonzero.
    EXPECT_TRUE(doubled.Inside({0, 0}));
    const QvPoint bowTie[] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
    const scene::Spline crossed(4, bowTie, kAllCorners, kTolerance);
    // The sides cross at the origin and form a left and a right lobe. (0.5, 0) lies in the right
    // one, while (0, 0.5) lies in the open gap above the crossing.
    EXPECT_TRUE(crossed.Inside({0.5, 0}));
    EXPECT_FALSE(crossed.Inside({0, 0.5}));
}

TEST(RotoOutline, CrossingFillsTheRowsASquareSpans) {
    // Columns 2.5 to 7.5 and rows 1.5 to 6.5 of a 11 x 9 image with aspect 1.
    const QvPoint square[] = {{-0.5, -0.625}, {0.5, -0.625}, {0.5, 0.625}, {-0.5, 0.625}};
    // A column is 5x + 5, so x of -0.5 and 0.5 give 2.5 and 7.5. A row lies 4 from the edge to the
    // middle, so 0.625 is 2.5 rows either side of row 4. Edges on half rows keep whole rows from
    // touching a corner.
    const scene::Spline outline(4, square, kAllCorners, kTolerance);
    const std::unique_ptr<Tab<double>[]> rows = outline.Crossing(11, 9, 1.0);
    ASSERT_TRUE(rows);
    for (int r = 0; r < 9; ++r) {
        SCOPED_TRACE(r);
        // Whole rows between 1.5 and 6.5 are 2 to 6.
        if (r < 2 || r > 6) {
            EXPECT_EQ(0, rows[r].count);
            continue;
        }
        ASSERT_EQ(2, rows[r].count);
        EXPECT_DOUBLE_EQ(2.5, rows[r][0]);
        EXPECT_DOUBLE_EQ(7.5, rows[r][1]);
    }
    // A negative height gives a null result rather than an empty array.
    EXPECT_FALSE(outline.Crossing(11, -1, 1.0));
}

TEST(RotoOutline, NoPointsGiveNoMatte) {
    const scene::Spline empty(0, nullptr, nullptr, kTolerance);
    EXPECT_EQ(0, empty.samples.count);
    EXPECT_FALSE(empty.Inside({0, 0}));
    // Without an outline the array still has one entry per row, all of them empty.
    const std::unique_ptr<Tab<double>[]> rows = empty.Crossing(4, 3, 1.0);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(0, rows[r].count);
    const QvPoint one[] = {{0.25, 0.5}, {0.25, 0.5}};
    const scene::Spline dot(2, one, kAllCorners, 0);  // a tolerance of 0 still ends
    // The repeated point collapses to one, and closing adds the second sample.
    EXPECT_EQ(2, dot.samples.count);
}

TEST_F(RotoLayers, AlphaLayerAnswersItsInvertFlag) {
    const SplineID s = app.NewSpline(0, scene::AlphaSpline, {0, 0}, {0, 0}, "/nowhere/matte.0001.png");
    for (int invert : {0, 1}) {
        app.Set(DT_INT, &invert, sizeof invert, 8, s, splinef::kInvert);
        const scene::ImageBasedRotoLayer layer(app, s, 3);
        // The size is that of the shot.
        EXPECT_EQ(1920, layer.width);
        EXPECT_EQ(1080, layer.height);
        // With no matte to read, the whole frame gets one answer: outside normally, inside when
        // inverted.
        for (const QvPoint& p : kSquare) EXPECT_EQ(invert != 0, layer.Inside(p));
        EXPECT_EQ(invert != 0, layer.Inside({0, 0}));
    }
}

}  // namespace
