#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/preproc/KurveSpline.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

Tab<double> Values(std::initializer_list<double> v) {
    Tab<double> t;
    for (double d : v) t.Append(d);
    return t;
}

KurveSpline Curve(std::initializer_list<double> x, std::initializer_list<double> y) {
    return KurveSpline(Values(x), Values(y));
}

// Enables curve n of desc with the given points.
void Key(FrameDesc& desc, int n, std::initializer_list<double> x, std::initializer_list<double> y) {
    desc.curveBits |= 1 << n;
    desc.curveX[n] = Values(x);
    desc.curveY[n] = Values(y);
}

// A w x h image of kind k filled by f with a black pixel at (0, 0), and its curved copy.
struct Curved {
    Curved(Kind k, const FrameDesc& desc, int w = 6, int h = 4, int parallel = 0)
        : source(MakeKind(k, false, w, h)) {
        Fill(source.get(), [](int x, int y, int c) { return x == 0 && y == 0 ? 0 : Pattern(x, y, c); });
        int shared = 1;
        out.reset(PrepareImpl::ApplyKurves(parallel, source.get(), shared, desc));
    }
    ImgPtr source, out;
};

TEST(KurveSpline, EndsCornersAndPieces) {
    EXPECT_EQ(Curve({}, {}).At(0.3), 0);
    EXPECT_EQ(Curve({0.4}, {0.7}).At(0.9), 0.7);
    const KurveSpline corner = Curve({0.1, 0.5, 0.5, 0.9}, {0.2, 0.8, 0.8, 1.0});
    EXPECT_EQ(corner.At(0.0), 0.2);  // below the first point
    EXPECT_EQ(corner.At(1.0), 1.0);  // above the last
    // Two-point pieces on each side of the corner: straight, with their own slopes.
    EXPECT_NEAR(corner.At(0.3), 0.5, 1e-12);
    EXPECT_NEAR(corner.At(0.7), 0.9, 1e-12);
    EXPECT_NEAR(corner.At(0.5), 0.8, 1e-12);
    // Without a corner the curve is the natural spline through all points.
    double x[] = {0, 0.3, 0.6, 1}, y[] = {0, 0.5, 0.6, 1}, y2[4];
    spline(x, y, 4, y2);
    const KurveSpline smooth = Curve({0, 0.3, 0.6, 1}, {0, 0.5, 0.6, 1});
    for (double t : {0.1, 0.45, 0.8}) {
        double expected = 0;
        splinder(x, y, y2, 4, t, &expected, nullptr);
        EXPECT_NEAR(smooth.At(t), expected, 1e-12) << t;
    }
    // A repeated first point makes no zero-width interval.
    EXPECT_TRUE(std::isfinite(Curve({0, 0, 0.5, 1}, {0, 0.2, 0.6, 1}).At(0.25)));
}

TEST(ApplyKurves, EightBitTables) {
    FrameDesc identity, inverted, halved;
    Key(identity, 0, {0, 1}, {0, 1});
    Key(inverted, 1, {0, 1}, {1, 0});
    Key(halved, 0, {0, 1}, {0, 0.5});
    Key(halved, 3, {0, 0.5, 1}, {0, 0.5, 1});
    const Curved same(Kind::k8, identity), red(Kind::k8, inverted), half(Kind::k8, halved);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const FPixel in = At(same.source.get(), x, y);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(At(same.out.get(), x, y).c[c], in.c[c]);  // gain 256 keeps every byte
                EXPECT_NEAR(At(red.out.get(), x, y).c[c], c == 0 ? 1 - in.c[c] : in.c[c], 1e-6);
                EXPECT_NEAR(At(half.out.get(), x, y).c[c], in.c[c] / 2, 1.01 / 255);
            }
        }
    EXPECT_EQ(At(half.out.get(), 0, 0).c[1], 0);  // luma index 0 has gain 0
}

TEST(ApplyKurves, PerPixelPath) {
    // 16-bit images are evaluated per pixel and clamped to the range.
    FrameDesc ranged;
    Key(ranged, 2, {0, 1}, {0, 1});
    ranged.curveRange = {0, 0.2, 1, 0.8};
    const Curved words(Kind::k16, ranged);
    for (int x = 0; x < 6; ++x) {
        const FPixel in = At(words.source.get(), x, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(At(words.out.get(), x, 1).c[c], std::clamp(in.c[c], 0.2f, 0.8f), 2e-5);
    }
    // Curve 4 at 0 leaves the luma only, also on an 8-bit image; a master curve lifting black does not
    // touch a pixel of luma 0.
    FrameDesc grey;
    Key(grey, 4, {0, 1}, {0, 0});
    Key(grey, 0, {0, 1}, {0.3, 1});
    for (Kind k : {Kind::k8, Kind::kFloat}) {
        const Curved c(k, grey);
        for (int x = 1; x < 6; ++x) {
            const FPixel in = At(c.source.get(), x, 2);
            const double y = 0.2126 * in.c[0] + 0.7152 * in.c[1] + 0.0722 * in.c[2];
            const double lifted = std::min(1.0, 0.3 + 0.7 * y);
            for (float v : At(c.out.get(), x, 2).c) EXPECT_NEAR(v, lifted, 1.01 / 255);
        }
        for (float v : At(c.out.get(), 0, 0).c) EXPECT_EQ(v, 0);
    }
}

TEST(ApplyKurves, PoolSizesGiveTheCallingThreadsResult) {
    FrameDesc tables, perPixel;
    Key(tables, 0, {0, 0.5, 1}, {0, 0.7, 1});
    Key(tables, 1, {0, 0.4, 0.4, 1}, {0, 0.3, 0.3, 1});
    Key(perPixel, 4, {0, 1}, {1.5, 0.5});
    Key(perPixel, 2, {0, 0.5, 1}, {0.1, 0.6, 0.9});
    const struct {
        const char* name;
        Kind kind;
        const FrameDesc& desc;
    } kCases[] = {{"8-bit tables", Kind::k8, tables}, {"half per pixel", Kind::kHalf, perPixel}};
    ParallelServer* saved = task_server;
    for (const auto& c : kCases) {
        const Curved alone(c.kind, c.desc, 7, 300, 1);
        for (int workers : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
            task_server = new ParallelServer(workers);  // pools live until the process ends
            const Curved pooled(c.kind, c.desc, 7, 300, 1);
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 7; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_EQ(At(pooled.out.get(), x, y).c[ch], At(alone.out.get(), x, y).c[ch]);
        }
        task_server = saved;
    }
}

}  // namespace
