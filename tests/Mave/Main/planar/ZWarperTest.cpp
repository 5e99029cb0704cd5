/*
 * Checks that both warpers sample a source at the right frame points and write just the pixels
 * they should. Expected positions come from blending the four corners, once in double within a
 * tolerance and once in float with the operations in a fixed order, and SampleAt turns them into
 * samples. Other tests cover the rectangle, the parallel output against the serial one, scaled and
 * zero corner weights, and refused input. With a null out a warper makes the image and the caller
 * owns it; otherwise it returns out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/planar/ZWarper.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

using Warper = decltype(&ZParWarper);

const struct {
    const char* name;
    Warper warp;
} kWarpers[] = {{"parallel", ZParWarper}, {"serial", ZSerWarper}};

// The frame point of patch pixel (column, row) by the corner blend in double precision.
void MapInDouble(const std::vector<Vector>& c, bool perspective, int frameW, int frameH, int w, int h,
                 int column, int row, double* x, double* y) {
    // The corners run top left, top right, bottom left, bottom right. In a patch 23 pixels wide,
    // column 11 gives s = 0.5. Both w and h must be above 1, or this divides by zero.
    const double s = double(column) / (w - 1), t = double(row) / (h - 1);
    auto blend = [&](double Vector::*f) {
        const double top = c[0].*f + (c[1].*f - c[0].*f) * s;
        const double bottom = c[2].*f + (c[3].*f - c[2].*f) * s;
        return top + (bottom - top) * t;
    };
    // Frame coordinates run from -1 to 1, edge to edge, and pixel centres lie on whole numbers: in
    // a frame 64 wide, x = -1 becomes -0.5, 0 becomes 31.5 and 1 becomes 63.5.
    const double q = perspective ? 1.0 / blend(&Vector::z) : 1.0;
    *x = (1.0 + blend(&Vector::x) * q) * frameW / 2 - 0.5;
    *y = (1.0 + blend(&Vector::y) * q) * frameH / 2 - 0.5;
}

// The plane count comes from a, so b needs at least as many. A failed ASSERT returns only from
// this helper; the calling test goes on.
void ExpectSameSamples(const ZPImage& a, const ZPImage& b, const QvRect& r) {
    for (int y = r.top; y <= r.bottom; ++y)
        for (int p = 0; p < a.channels; ++p)
            for (int x = r.left; x <= r.right; ++x)
                ASSERT_EQ(PlaneAt(a, x, y, p), PlaneAt(b, x, y, p)) << x << ", " << y << " plane " << p;
}

}  // namespace

TEST(ZWarper, GridCornersReproduceTheSourceWithItsWeights) {
    const int W = 70, H = 9;  // two point blocks per row
    const std::vector<Vector> corners = GridCorners(W, H);
    for (int channels = 1; channels <= 4; ++channels) {
        const WarpSource source(W, H, channels, 0, 0, W, H, 7u * channels);
        // Sources of 2 or 4 channels bring their own weights in plane 0. The others get a plane of
        // ones put in front, so plane 1 of the result is then compared with plane 0 of the source.
        const bool weighted = channels == 2 || channels == 4;
        for (const auto& form : kWarpers)
            ForEachPool([&](PoolKind pool) {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, " << form.name << ", " << PoolName(pool));
                ImagePtr out(form.warp(nullptr, &source.rd, corners.data(), 0, W, H, {0, 0, W - 1, H - 1}));
                ASSERT_TRUE(out);
                EXPECT_EQ(out->channels, channels < 3 ? 2 : 4);
                EXPECT_EQ(out->whiteLevel, 255.0f);
                EXPECT_EQ(out->clipLevel, 1023.0f);
                EXPECT_EQ(out->frameWidth, 0);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const float weight = weighted ? PlaneAt(*source.image, x, y, 0) : 1.0f;
                        if (weighted)
                            ASSERT_NEAR(PlaneAt(*out, x, y, 0), weight, 1e-4) << x << ", " << y;
                        else
                            ASSERT_EQ(PlaneAt(*out, x, y, 0), 1.0f) << x << ", " << y;
                        for (int p = 1; p < out->channels; ++p)
                            ASSERT_NEAR(PlaneAt(*out, x, y, p),
                                        PlaneAt(*source.image, x, y, weighted ? p : p - 1), 2e-3)
                                << x << ", " << y << " plane " << p;
                    }
            });
    }
}

TEST(ZWarper, PixelsSampleTheBlendOfTheCorners) {
    // A 3-channel source cut from the middle of its frame: the quad reaches past it on some sides.
    const int frameW = 64, frameH = 48, w = 23, h = 17;
    const WarpSource source(50, 40, 3, 7, 5, frameW, frameH, 3u);
    const std::vector<Vector> corners = SkewCorners();
    for (int perspective : {0, 1}) {
        SCOPED_TRACE(perspective ? "perspective" : "affine");
        ImagePtr out(
            ZSerWarper(nullptr, &source.rd, corners.data(), perspective, w, h, {0, 0, w - 1, h - 1}));
        int outside = 0;
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column) {
                double x, y;
                MapInDouble(corners, perspective, frameW, frameH, w, h, column, row, &x, &y);
                const std::vector<float> want =
                    SampleAt(source.rd, static_cast<float>(x), static_cast<float>(y));
                // A weight of 0 marks a point off the source. The checks after the loops make sure
                // that the quad covers both cases, with fewer than 195 of its 391 pixels outside.
                outside += want[0] == 0.0f;
                for (int p = 0; p < 4; ++p)
                    ASSERT_NEAR(PlaneAt(*out, column, row, p), want[p], 0.01) << column << ", " << row;
            }
        EXPECT_GT(outside, 0);
        EXPECT_LT(outside, w * h / 2);
    }
}

TEST(ZWarper, EveryColumnMapsInSinglePrecisionToTheBit) {
    // 81 columns from column 2: blocks of 64 and 17, so columns go eight at a time and one at a time. Half
    // frame sizes that are not powers of two, so that the order of the products shows.
    const int frameW = 60, frameH = 44, w = 83, h = 9;
    const WarpSource source(50, 38, 3, 7, 5, frameW, frameH, 5u);
    const std::vector<Vector> corners = SkewCorners();
    const QvRect rect{2, 0, w - 1, h - 1};
    for (int perspective : {0, 1}) {
        SCOPED_TRACE(perspective ? "perspective" : "affine");
        const ZWarpMap m = ZMakeWarpMap(&source.rd, corners.data(), perspective, w, h);
        ImagePtr out(ZSerWarper(nullptr, &source.rd, corners.data(), perspective, w, h, rect));
        for (int row = 0; row < h; ++row)
            for (int column = rect.left; column <= rect.right; ++column) {
                // The order of operations matters from here on: multiplying by the stored
                // reciprocal instead of dividing, and scaling by hx and hy before the perspective
                // factor. Another order, or a fused multiply-add, can change the last bit and fail
                // the exact comparison below.
                const float s = static_cast<float>(column) * m.invW, t = static_cast<float>(row) * m.invH;
                // d1 is the change along the top edge, d2 the change down the left edge, and e
                // what the two together lack at the fourth corner.
                auto blend = [&](float c0, float d1, float d2, float e) {
                    const float top = c0 + d1 * s;
                    return top + (d2 + e * s) * t;
                };
                const float weight = perspective ? blend(m.c0w, m.d1w, m.d2w, m.ew) : 1.0f;
                const float q = perspective ? 1.0f / weight : 1.0f;
                const float x = m.hx * blend(m.c0x, m.d1x, m.d2x, m.ex),
                            y = m.hy * blend(m.c0y, m.d1y, m.d2y, m.ey);
                const std::vector<float> want = perspective
                                                    ? SampleAt(source.rd, x * q + m.offX, y * q + m.offY)
                                                    : SampleAt(source.rd, x + m.offX, y + m.offY);
                for (int p = 0; p < 4; ++p)
                    ASSERT_EQ(PlaneAt(*out, column, row, p), want[p]) << column << ", " << row;
            }
    }
}

TEST(ZWarper, PerspectiveDividesByTheBlendedWeightAndTakesZeroAsOne) {
    const int w = 40, h = 12;
    const WarpSource source(64, 48, 4, 0, 0, 64, 48, 21u);
    const std::vector<Vector> plain = SkewCorners();
    std::vector<Vector> doubled = plain, zeroW = plain;
    for (int i = 0; i < 4; ++i) {
        // Doubling x, y and z cancels out in the division, and a factor of two rounds nothing, so
        // the result can be compared exactly with the affine warp of the plain corners.
        doubled[i] = {plain[i].x * 2, plain[i].y * 2, 2};
        // A z of 0 has no reciprocal; it counts as 1, so x and y are used as they are.
        zeroW[i].z = 0;
    }
    const QvRect all{0, 0, w - 1, h - 1};
    ImagePtr affine(ZSerWarper(nullptr, &source.rd, plain.data(), 0, w, h, all));
    for (const auto* corners : {&doubled, &zeroW}) {
        ImagePtr out(ZSerWarper(nullptr, &source.rd, corners->data(), 1, w, h, all));
        ExpectSameSamples(*out, *affine, all);
    }
}

TEST(ZWarper, RectangleWritesItsColumnsAndClearsItsEdgeBlocks) {
    const int w = 150, h = 37;
    const WarpSource source(64, 48, 2, 0, 0, 64, 48, 5u);
    const std::vector<Vector> corners = SkewCorners();
    // Columns are written in whole blocks of eight: 13 lies in the block from 8, and 140 in the
    // one that ends at 143. So 8 to 12 and 141 to 143 are cleared, while columns outside 8 to 143
    // keep what they held.
    const QvRect rect{13, 3, 140, 30};
    ImagePtr serial = Filled(w, h, 2, kUnwritten);
    ASSERT_EQ(ZSerWarper(serial.get(), &source.rd, corners.data(), 1, w, h, rect), serial.get());
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < 2; ++p)
            for (int x = 0; x < serial->stride; ++x) {
                const float v = PlaneAt(*serial, x, y, p);
                const bool inRows = y >= rect.top && y <= rect.bottom;
                if (!inRows || x < 8 || x >= 144)
                    ASSERT_EQ(v, kUnwritten) << x << ", " << y;
                else if (x < rect.left || x > rect.right)
                    ASSERT_EQ(v, 0.0f) << x << ", " << y;
                else
                    ASSERT_NE(v, kUnwritten) << x << ", " << y;
            }
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        ImagePtr parallel = Filled(w, h, 2, kUnwritten);
        ZParWarper(parallel.get(), &source.rd, corners.data(), 1, w, h, rect);
        // The comparison covers the full stride and height, so the parallel warper must also leave
        // the same pixels untouched.
        ExpectSameSamples(*parallel, *serial, {0, 0, parallel->stride - 1, h - 1});
    });
}

TEST(ZWarper, SingleColumnRectangleIsEmptyOnlyForTheParallelWarper) {
    const WarpSource source(32, 32, 1, 0, 0, 32, 32, 8u);
    const std::vector<Vector> corners = GridCorners(32, 32);
    // The rule is the reverse of the one for the figures of merit, where the parallel form
    // compares a single column and the serial form does not.
    const QvRect column{5, 0, 5, 31};

    ImagePtr out = Filled(32, 32, 2, kUnwritten);
    out->whiteLevel = out->clipLevel = 7.0f;
    ZParWarper(out.get(), &source.rd, corners.data(), 0, 32, 32, column);
    EXPECT_EQ(out->whiteLevel, 7.0f);
    for (int64_t i = 0; i < int64_t{out->height} * out->rowPitch; ++i) ASSERT_EQ(out->data[i], kUnwritten);
    // With no out, the parallel warper still returns an image for an empty rectangle, but both its
    // levels are 1 and not those that a warp sets.
    ImagePtr made(ZParWarper(nullptr, &source.rd, corners.data(), 0, 32, 32, column));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->whiteLevel, 1.0f);
    EXPECT_EQ(made->clipLevel, 1.0f);

    ZSerWarper(out.get(), &source.rd, corners.data(), 0, 32, 32, column);
    EXPECT_EQ(out->whiteLevel, 255.0f);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(PlaneAt(*out, x, y, 0), x == 5 ? 1.0f : 0.0f);
            EXPECT_NEAR(PlaneAt(*out, x, y, 1), x == 5 ? PlaneAt(*source.image, 5, y, 0) : 0.0f, 2e-3);
        }
}

TEST(ZWarper, RefusesWhatItCannotWarp) {
    const WarpSource source(16, 16, 4, 0, 0, 16, 16, 2u);
    const std::vector<Vector> corners = GridCorners(16, 16);
    // A 4-channel source warps to 4 planes, so twoPlanes does not fit, and small is 8 columns wide
    // while the rectangle runs to column 15.
    ImagePtr twoPlanes = Filled(16, 16, 2, 0.0f), small = Filled(8, 16, 4, 0.0f);
    const QvRect all{0, 0, 15, 15};
    const struct {
        const char* name;
        const ResampleData* source;
        const Vector* corners;
        ZPImage* out;
        QvRect rect;
    } kCases[] = {
        {"no source", nullptr, corners.data(), nullptr, all},
        {"no corners", &source.rd, nullptr, nullptr, all},
        {"out with other planes", &source.rd, corners.data(), twoPlanes.get(), all},
        {"rectangle past the patch", &source.rd, corners.data(), nullptr, {0, 0, 16, 15}},
        {"rectangle before the patch", &source.rd, corners.data(), nullptr, {0, -1, 15, 15}},
        {"rectangle past out", &source.rd, corners.data(), small.get(), all},
    };
    for (const auto& c : kCases)
        for (const auto& form : kWarpers)
            EXPECT_EQ(form.warp(c.out, c.source, c.corners, 0, 16, 16, c.rect), nullptr)
                << c.name << ", " << form.name;
}

TEST(ZWarper, OnePixelWidePatchTakesTheLeftEdge) {
    const WarpSource source(16, 16, 3, 0, 0, 16, 16, 4u);
    const std::vector<Vector> corners = SkewCorners();
    // With w = 1 the divisor w - 1 of the column fraction is 0. The warper must take the left edge
    // instead, which is column 0 of the patch two pixels wide.
    ImagePtr narrow(ZSerWarper(nullptr, &source.rd, corners.data(), 0, 1, 9, {0, 0, 0, 8}));
    ImagePtr wide(ZSerWarper(nullptr, &source.rd, corners.data(), 0, 2, 9, {0, 0, 1, 8}));
    ExpectSameSamples(*narrow, *wide, {0, 0, 0, 8});
}
