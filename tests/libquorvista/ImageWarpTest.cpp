/*
 * Checks warp, which resamples an image through a lens map, against a slow second implementation
 * of the same sampling rules. Image owns the pixels and hands out views of them, the map builders
 * supply lenses with known or awkward positions, and Reference works out the value each output
 * pixel should hold. ExpectReference joins the three and compares without tolerance, so the order
 * and precision of the arithmetic in Reference matter. Other tests check the vectorised path
 * against the plain one, edges, clamping, clipping and refused arguments. The fixture runs the
 * global setup before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/lens/WarpFilterTables.h"
#include "libquorvista/ImageWarp.h"

namespace {

using namespace QuorvistaLib;

// An interleaved image with its own storage, rows top to bottom.
struct Image {
    // Depth 0 is 8-bit, 1 is 16-bit and 2 is float. Width and height count pixels, and channels is
    // 3 or 4 in these tests.
    int width, height, depth, channels;
    std::vector<uint8_t> bytes;

    // The members are set before the body runs, so channelBytes() can already rely on depth here.
    // A 23 by 17 image of three 16-bit channels takes 23 * 17 * 3 * 2 = 2346 bytes.
    Image(int w, int h, int d, int c) : width(w), height(h), depth(d), channels(c) {
        bytes.assign(size_t(w) * h * c * channelBytes(), 0);
    }
    int channelBytes() const { return depth == 0 ? 1 : depth == 1 ? 2 : 4; }
    // The view points into bytes without owning it, so the Image must outlive the view. Rows are
    // packed without padding. For float, colours are limited by the largest float but alpha by 1.
    ImageView view() {
        ImageView v;
        v.data = bytes.data();
        v.width = width;
        v.height = height;
        v.rowBytes = int64_t(width) * channels * channelBytes();
        v.depth = depth;
        v.layout = channels == 4 ? 1 : 0;
        v.maxValue = depth == 0 ? 255.0f : depth == 1 ? 65535.0f : std::numeric_limits<float>::max();
        v.alphaMax = depth == 0 ? 255.0f : depth == 1 ? 65535.0f : 1.0f;
        return v;
    }
    double get(int x, int y, int c) const {
        // The index counts channels, not bytes; the wider depths multiply it by 2 or 4. With width
        // 23 and four channels, x 2, y 1, c 3 gives (23 + 2) * 4 + 3 = 103, which is byte 206 at
        // 16 bits. The memcpy calls avoid reading a byte array through a pointer of another type.
        const size_t i = (size_t(y) * width + x) * channels + c;
        if (depth == 0) return bytes[i];
        if (depth == 1) {
            uint16_t v;
            std::memcpy(&v, &bytes[i * 2], 2);
            return v;
        }
        float v;
        std::memcpy(&v, &bytes[i * 4], 4);
        return v;
    }
    void set(int x, int y, int c, double value) {
        const size_t i = (size_t(y) * width + x) * channels + c;
        // The integer casts cut off the fraction, and a value outside the type's range would be
        // undefined, so callers pass whole numbers that fit.
        if (depth == 0) {
            bytes[i] = uint8_t(value);
        } else if (depth == 1) {
            const uint16_t v = uint16_t(value);
            std::memcpy(&bytes[i * 2], &v, 2);
        } else {
            const float v = float(value);
            std::memcpy(&bytes[i * 4], &v, 4);
        }
    }
    // A smooth pattern with detail, in range for every depth (whole numbers for integers); alpha differs
    // from the colours.
    void fillPattern() {
        const double top = depth == 0 ? 255 : depth == 1 ? 65535 : 1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    // The wave stays between 0.05 and 0.95 of the top value. For 8 bits that is
                    // 12.75 to 242.25, stored as 12 to 242, so tests with an output maximum of 200
                    // have brighter values to clamp.
                    const double v =
                        top * (0.5 + 0.45 * std::sin(0.7 * x + 1.3 * c) * std::cos(0.45 * y - c));
                    set(x, y, c, depth == 2 ? v : std::floor(v));
                }
    }
};

// Shifts the picture: at "Zero-pass (undistort)" with equal sizes, a lens whose only change is its centre
// samples source (x + dx, y + dy) for output (x, y).
LensMap ShiftMap(int w, int h, double dx, double dy) {
    LensDistortion lens(LensModel::Classic);
    // The centre is measured in halves of the image size: a shift of 0.5 pixels at width 8 becomes
    // 2 * 0.5 / 8 = 0.125.
    lens.setCoefficient(kLensParamCentreX, 2 * dx / w);
    lens.setCoefficient(kLensParamCentreY, 2 * dy / h);
    LensGeometry g;
    g.distortedSize = g.undistortedSize = {w, h};
    return LensMap(std::make_unique<LensMapImpl>(lens, g, LensWorkflow::RemoveWF0));
}

// "Undistorted 1" with an identity lens and the given zoom: a vanishing zoom sends every position out to
// about 1e30 pixels, a NaN zoom makes them NaN.
LensMap ZoomMap(int w, int h, double zoom) {
    LensGeometry g;
    g.distortedSize = g.undistortedSize = {w, h};
    g.zoomFactor = zoom;
    return LensMap(
        std::make_unique<LensMapImpl>(LensDistortion(LensModel::Classic), g, LensWorkflow::RemoveWF1));
}

LensMap BarrelMap(int w, int h, LensWorkflow workflow) {
    // The centre is moved sideways and the two sizes differ by 4 columns and 2 rows, so the
    // picture is not symmetric and mixing up the sizes or the axes changes the result.
    LensDistortion lens(LensModel::Radial4Std);
    lens.setCoefficient(5, -0.08);
    lens.setCoefficient(8, 0.01);
    lens.setCoefficient(6, 0.004);
    lens.setCoefficient(kLensParamCentreX, 0.03);
    LensGeometry g;
    g.distortedSize = {w, h};
    g.undistortedSize = {w + 4, h + 2};
    return LensMap(std::make_unique<LensMapImpl>(lens, g, workflow));
}

// The sampling rules written out plainly, one channel and one tap at a time.
struct Reference {
    // Held by reference, so the source image must outlive the Reference.
    const Image& src;
    LensFilter filter;

    float channel(int x, int y, int c) const { return float(src.get(x, y, c)); }
    bool inside(long x, long y) const { return x >= 0 && y >= 0 && x < src.width && y < src.height; }

    // Writes four sums to acc whatever the source holds; with three channels the fourth stays 0.
    // Positions arrive as floats and are widened only afterwards, so the rounding to float is part
    // of the rules.
    void sample(float fsx, float fsy, float* acc) const {
        for (int c = 0; c < 4; ++c) acc[c] = 0;
        // Must come before the conversions to long below, whose result for NaN or 1e30 is not
        // defined. Positions more than a million pixels out leave the sums at 0.
        if (std::isnan(fsx) || std::isnan(fsy) || std::fabs(fsx) > 1e6f || std::fabs(fsy) > 1e6f) return;
        const double sx = fsx, sy = fsy;
        const int n = src.channels;
        if (filter == LensFilter::Nearest) {
            // lround takes halves away from zero: 0.5 becomes 1 and -0.5 becomes -1, which lies
            // outside. Rounding with floor(x + 0.5) would give 0 for -0.5 and differ at the left
            // and top edges.
            const long x = std::lround(sx), y = std::lround(sy);
            if (inside(x, y))
                for (int c = 0; c < n; ++c) acc[c] = channel(int(x), int(y), c);
            return;
        }
        const long x0 = long(std::floor(sx)), y0 = long(std::floor(sy));
        float sum = 0;
        if (filter == LensFilter::Bilinear) {
            const float fx = float(sx - x0), fy = float(sy - y0);
            const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            for (int t = 0; t < 4; ++t) {
                // The low bit of t picks the column and the high bit the row, in the order of the
                // weights above: t = 2 is the left tap of the lower row.
                const long x = x0 + (t & 1), y = y0 + (t >> 1);
                if (!inside(x, y)) continue;
                for (int c = 0; c < n; ++c) acc[c] += w[t] * channel(int(x), int(y), c);
                sum += w[t];
            }
            // Taps outside are left out and the rest scaled up. At x = -0.25 on a whole row, x0 is
            // -1 and fx 0.75, so just column 0 counts, with weight 0.75, and dividing by 0.75
            // restores its value. With no tap inside, sum is 0 and the pixel stays zero.
            if (sum > 0 && sum < 1)
                for (int c = 0; c < n; ++c) acc[c] /= sum;
            return;
        }
        const int taps = filter == LensFilter::Lanczos3 ? 6 : 4;
        // The distance between weight sets in the table, not the number of weights: six by six
        // taps use 36 of the 40 floats, four by four use all 16.
        const int floats = filter == LensFilter::Lanczos3 ? 40 : 16;
        const float* table = (filter == LensFilter::Lanczos2   ? zflanc2_filter
                              : filter == LensFilter::Lanczos3 ? zflanc3_filter
                                                               : zfmitch2_filter)
                                 .load();
        // Each axis has 64 phases; a fraction of 0.25 picks phase 16. The cap at 63 matters for a
        // tiny negative position: for -1e-20 the floor is -1 and the difference rounds to exactly
        // 1, which would give phase 64 and read another phase's weights.
        const int px = std::min(int((sx - x0) * 64), 63), py = std::min(int((sy - y0) * 64), 63);
        const float* w = table + (py * 64 + px) * floats;
        // Six taps run from x0 - 2 to x0 + 3, four from x0 - 1 to x0 + 2, so the position lies
        // between the two middle ones.
        const int offset = taps == 6 ? -2 : -1;
        for (int r = 0; r < taps; ++r) {
            const long y = y0 + offset + r;
            if (y < 0 || y >= src.height) continue;
            for (int k = 0; k < taps; ++k) {
                const long x = x0 + offset + k;
                // Zero weights are skipped along with taps outside; multiplying one by an infinite
                // channel value would turn the sum into NaN.
                if (x < 0 || x >= src.width || w[r * taps + k] == 0) continue;
                for (int c = 0; c < n; ++c) acc[c] += w[r * taps + k] * channel(int(x), int(y), c);
                sum += w[r * taps + k];
            }
        }
        // Sums within a millionth of 1 are left undivided, since a division there could change the
        // last bits and the comparison is exact. A sum of 0 or less is not divided either.
        if (sum > 0 && std::fabs(sum - 1.0) > 0.000001)
            for (int c = 0; c < n; ++c) acc[c] /= sum;
    }

    // The stored value of channel c of the accumulator.
    double stored(const float* acc, int c, const ImageView& out) const {
        // Float values are capped at the top but may stay negative. Integers are clamped to 0 up
        // to the maximum, then halves go up: 100.5 is stored as 101.
        const float top = c == 3 ? out.alphaMax : out.maxValue;
        if (src.depth == 2) return acc[c] > top ? top : acc[c];
        return std::floor(std::min(std::max(acc[c], 0.0f), top) + 0.5f);
    }
};

// Every pixel of out as the plain rules give it from src through map.
void ExpectReference(const LensMap& map, LensFilter filter, const Image& src, const Image& out,
                     const ImageView& outView) {
    const Reference ref{src, filter};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Left unset, and read only when sourcePosition reports a valid position; an invalid
            // one expects zeros in every channel.
            double sx, sy;
            const bool valid = map.impl().sourcePosition(x, y, &sx, &sy);
            float acc[4] = {0, 0, 0, 0};
            if (valid) ref.sample(float(sx), float(sy), acc);
            // A failed ASSERT leaves this helper at the first wrong pixel, but the calling test
            // goes on with its next case.
            for (int c = 0; c < out.channels; ++c)
                ASSERT_EQ(out.get(x, y, c), ref.stored(acc, c, outView)) << x << "," << y << " c" << c;
        }
}

const LensFilter kFilters[] = {LensFilter::Nearest, LensFilter::Bilinear, LensFilter::Lanczos2,
                               LensFilter::Lanczos3, LensFilter::MitchellNetravali};

class ImageWarpTest : public ::testing::Test {
  protected:
    // Runs before each test of the fixture, so the setup is called repeatedly within one program.
    void SetUp() override { ensureGlobalSetup(); }
};

TEST_F(ImageWarpTest, MatchesThePlainRulesForEveryFilterDepthAndLayout) {
    const int w = 23, h = 17;
    for (LensWorkflow workflow : {LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2}) {
        const LensMap map = BarrelMap(w, h, workflow);
        for (int depth = 0; depth < 3; ++depth)
            for (int channels : {3, 4}) {
                Image src(w, h, depth, channels);
                src.fillPattern();
                for (LensFilter filter : kFilters) {
                    SCOPED_TRACE(testing::Message() << "workflow " << int(workflow) << " depth " << depth
                                                    << " channels " << channels << " filter " << int(filter));
                    // The output is 26 by 19, while the map was built for sizes 23 by 17 and 27 by
                    // 19. Positions must therefore come from the map alone, not from the size of
                    // the output image.
                    Image out(w + 3, h + 2, depth, channels);
                    ImageView outView = out.view();
                    ASSERT_TRUE(warp(map, filter, src.view(), outView, {0, 0, out.width, out.height}));
                    ExpectReference(map, filter, src, out, outView);
                }
            }
    }
}

// 8-bit RGBA bilinear and nearest, and float RGBA nearest, take eight pixels at a time with AVX2 where
// the processor has it: the same bytes as the plain rules and as the pixel-by-pixel path, for views stored
// bottom row first too, and with output maxima below the type's; for a lens, for positions on and beside
// halves of a pixel (the plate's edges among them), and for positions far outside or NaN.
TEST_F(ImageWarpTest, EightWideMatchesThePixelPath) {
    struct Case {
        int depth;
        LensFilter filter;
        float maxValue;
    };
    const Case kCases[] = {{0, LensFilter::Bilinear, 255.0f}, {0, LensFilter::Bilinear, 200.0f},
                           {0, LensFilter::Nearest, 255.0f},  {0, LensFilter::Nearest, 200.0f},
                           {2, LensFilter::Nearest, 3.4e38f}, {2, LensFilter::Nearest, 0.5f}};
    // The outputs below are 74 pixels wide, nine groups of eight and two left over, so the end of
    // a row is covered as well.
    const int w = 70, h = 40;
    const float beside = 3e-8f;  // about a float's step below 0.5
    std::vector<LensMap> maps;
    maps.push_back(BarrelMap(w, h, LensWorkflow::RemoveWF2));
    maps.push_back(ShiftMap(w, h, -0.5, 0.5));
    maps.push_back(ShiftMap(w, h, 0.5, -0.5));
    // Aims just inside the half: the first column lies slightly above -0.5 and rounds to column 0,
    // where the exact shift of -0.5 rounds to -1 and gives zero.
    maps.push_back(ShiftMap(w, h, beside - 0.5, 0.5 - beside));
    maps.push_back(ZoomMap(w, h, 1e-30));
    maps.push_back(ZoomMap(w, h, std::numeric_limits<double>::quiet_NaN()));
    // Starts at the last stored row and steps backwards with a negative row distance, so row 0 of
    // the view is the bottom row in memory.
    const auto flipped = [](ImageView v) {
        v.data += (v.height - 1) * v.rowBytes;
        v.rowBytes = -v.rowBytes;
        return v;
    };
    const uint32_t probed = cpu_features;
    for (size_t m = 0; m < maps.size(); ++m)
        for (const Case& c : kCases)
            for (bool flip : {false, true}) {
                const LensMap& map = maps[m];
                SCOPED_TRACE(testing::Message()
                             << "map " << m << " depth " << c.depth << " filter " << int(c.filter) << " flip "
                             << flip << " max " << c.maxValue);
                Image src(w, h, c.depth, 4);
                src.fillPattern();
                // Puts single values of 255 above the lowered maxima of 200 and 0.5. Stepping x by
                // 3 makes x % 4 run through 0, 3, 2 and 1, so each channel gets some.
                for (int x = 0; x < w; x += 3) src.set(x, h / 2, x % 4, 255);
                Image out(w + 4, h + 2, c.depth, 4), plain(w + 4, h + 2, c.depth, 4);
                ImageView outView = out.view(), plainView = plain.view();
                // Both outputs need the same limit, or the byte comparison would fail for that
                // reason alone. The alpha limit keeps its default.
                outView.maxValue = plainView.maxValue = c.maxValue;
                const ImageView from = flip ? flipped(src.view()) : src.view();
                ASSERT_TRUE(
                    warp(map, c.filter, from, flip ? flipped(outView) : outView, {0, 0, w + 4, h + 2}));
                // Turns AVX2 off for the second warp, which sends it down the pixel-by-pixel path.
                cpu_features &= ~kCpuAvx2;
                const bool done =
                    warp(map, c.filter, from, flip ? flipped(plainView) : plainView, {0, 0, w + 4, h + 2});
                // Restored before the assertion on purpose: a failing ASSERT returns at once and
                // would leave the flag off for the tests that follow.
                cpu_features = probed;
                ASSERT_TRUE(done);
                EXPECT_EQ(out.bytes, plain.bytes);
                // Image::get reads rows from the top of memory, so the flipped runs are compared
                // with each other and not with the reference.
                if (!flip) ExpectReference(map, c.filter, src, out, outView);
            }
}

// Long aligned runs of float RGBA Nearest are written past the caches: the same bytes as runs short enough
// to be stored plainly, and as misaligned ones.
TEST_F(ImageWarpTest, LongFloatNearestRunsMatchShortOnes) {
    const int w = 1100, h = 5;
    const LensMap map = BarrelMap(w, h, LensWorkflow::ApplyWF2);
    Image src(w, h, 2, 4);
    src.fillPattern();
    // The shift is in bytes. Shifting by 4 moves each pixel by one float, which takes it off any
    // 16-byte boundary it had at 0; the 16 spare bytes at the end of each buffer leave room for
    // that.
    for (int shift : {0, 4}) {
        SCOPED_TRACE(shift);
        std::vector<uint8_t> whole(size_t(w) * h * 16 + 16), pieces(whole.size());
        const auto view = [&](std::vector<uint8_t>& bytes) {
            ImageView v = src.view();
            v.data = bytes.data() + shift;
            return v;
        };
        // The rectangle leaves out the first and last columns, which stay zero in both buffers.
        // One row is a run of 1098 pixels, or 17568 bytes, while the pieces are at most 500
        // pixels, or 8000 bytes: columns 1 to 500, 501 to 1000 and 1001 to 1098.
        ASSERT_TRUE(warp(map, LensFilter::Nearest, src.view(), view(whole), {1, 0, w - 1, h}));
        for (int x = 1; x < w - 1; x += 500)
            ASSERT_TRUE(warp(map, LensFilter::Nearest, src.view(), view(pieces),
                             {x, 0, std::min(x + 500, w - 1), h}));
        EXPECT_EQ(whole, pieces);
    }
}

// With default coefficients and equal sizes each position falls on its own pixel, so even one
// changed byte means an error in position or storage.
TEST_F(ImageWarpTest, IdentityNearestCopiesExactly) {
    Image src(9, 7, 0, 4);
    src.fillPattern();
    Image out(9, 7, 0, 4);
    LensGeometry g;
    g.distortedSize = g.undistortedSize = {9, 7};
    const LensMap map(
        std::make_unique<LensMapImpl>(LensDistortion(LensModel::Classic), g, LensWorkflow::RemoveWF0));
    ASSERT_TRUE(warp(map, LensFilter::Nearest, src.view(), out.view(), {0, 0, 9, 7}));
    EXPECT_EQ(out.bytes, src.bytes);
}

TEST_F(ImageWarpTest, EdgesAndOutsidePositions) {
    const int w = 8, h = 6;
    // Half a pixel to the left: column 0 rounds to -1 and stays zero.
    {
        Image src(w, h, 0, 4);
        src.fillPattern();
        Image out(w, h, 0, 4);
        // Filled with 7, so that a zero in column 0 proves the pixel was written and not merely
        // skipped.
        std::fill(out.bytes.begin(), out.bytes.end(), 7);
        ASSERT_TRUE(warp(ShiftMap(w, h, -0.5, 0), LensFilter::Nearest, src.view(), out.view(), {0, 0, w, h}));
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.get(0, 3, c), 0);
        // Column 1 samples position 0.5, which rounds away from zero to 1, so it shows source
        // column 1 and not column 0.
        EXPECT_EQ(out.get(1, 3, 0), src.get(1, 3, 0));
    }
    // A flat image stays flat up to the edge: skipped taps are renormalised.
    for (LensFilter filter : kFilters) {
        SCOPED_TRACE(int(filter));
        Image src(w, h, 2, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) src.set(x, y, c, 0.75);
        Image out(w, h, 2, 4);
        // Both shifts are under half a pixel, so Nearest still lands inside at each border, while
        // the wider filters lose taps there. Without dividing by the remaining weight, the border
        // would come out other than 0.75.
        ASSERT_TRUE(warp(ShiftMap(w, h, 0.25, -0.375), filter, src.view(), out.view(), {0, 0, w, h}));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_NEAR(out.get(x, y, 0), 0.75, 1e-6) << x << "," << y;
    }
}

TEST_F(ImageWarpTest, FloatKeepsRingingBelowZeroAndIntegersClampIt) {
    const int w = 12, h = 4;
    for (int depth : {0, 2}) {
        Image src(w, h, depth, 4);
        const double top = depth == 0 ? 255 : 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) src.set(x, y, c, x < w / 2 ? 0 : top);
        Image out(w, h, depth, 4);
        ASSERT_TRUE(warp(ShiftMap(w, h, 0.5, 0), LensFilter::Lanczos3, src.view(), out.view(), {0, 0, w, h}));
        // Output column 4 samples position 4.5, with the edge between columns 5 and 6. The bright
        // taps are columns 6 and 7, at distances 1.5 and 2.5, where the Lanczos weights are
        // negative and then smaller and positive, so the sum dips below zero.
        const double dip = out.get(w / 2 - 2, 1, 0);
        if (depth == 2)
            EXPECT_LT(dip, 0);
        else
            EXPECT_EQ(dip, 0);
    }
}

TEST_F(ImageWarpTest, IntegerOutputsClampToTheirViewsMaxima) {
    Image src(6, 4, 0, 4);
    src.fillPattern();
    for (LensFilter filter : {LensFilter::Nearest, LensFilter::Bilinear}) {
        Image out(6, 4, 0, 4);
        ImageView view = out.view();
        view.maxValue = 200;
        view.alphaMax = 100;
        // With no shift, Bilinear gives one tap the full weight, so both filters should return the
        // source value cut to 200 for colours and 100 for alpha.
        ASSERT_TRUE(warp(ShiftMap(6, 4, 0, 0), filter, src.view(), view, {0, 0, 6, 4}));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(out.get(x, y, c), std::min(src.get(x, y, c), c == 3 ? 100.0 : 200.0))
                        << x << "," << y;
    }
}

TEST_F(ImageWarpTest, PositionsFarOutsideOrNotANumberGiveZero) {
    // "Undistorted 1" with a vanishing zoom sends every position out to about 1e30 pixels; a NaN zoom
    // makes them NaN. Neither may reach an integer conversion.
    Image src(6, 5, 1, 4);
    src.fillPattern();
    // The two signs send positions off in opposite directions, so a limit that tests just one side
    // would show.
    for (double zoom : {1e-30, -1e-30, std::numeric_limits<double>::quiet_NaN()}) {
        const LensMap map = ZoomMap(6, 5, zoom);
        for (LensFilter filter : kFilters) {
            Image out(6, 5, 1, 4);
            // Filled with 9 beforehand, so that zeros prove each pixel was written even though it
            // has no source.
            std::fill(out.bytes.begin(), out.bytes.end(), 9);
            ASSERT_TRUE(warp(map, filter, src.view(), out.view(), {0, 0, 6, 5}));
            for (uint8_t b : out.bytes) ASSERT_EQ(b, 0) << zoom << " filter " << int(filter);
        }
    }
}

TEST_F(ImageWarpTest, RectangleIsClippedAndNothingElseIsTouched) {
    const int w = 10, h = 8;
    Image src(w, h, 0, 3);
    src.fillPattern();
    const LensMap map = ShiftMap(w, h, 0, 0);
    // Rectangles are half-open: {2, 3, 5, 6} covers columns 2 to 4 and rows 3 to 5. One that is
    // empty, or lies wholly outside, still counts as success and writes nothing.
    const struct {
        const char* name;
        PixelRect rect;
        PixelRect written;
    } kCases[] = {
        {"inner", {2, 3, 5, 6}, {2, 3, 5, 6}},
        {"overhanging", {-4, -2, 3, 20}, {0, 0, 3, h}},
        {"empty", {5, 5, 5, 9}, {0, 0, 0, 0}},
        {"outside", {w + 1, 0, w + 5, h}, {0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Image out(w, h, 0, 3);
        std::fill(out.bytes.begin(), out.bytes.end(), 200);
        ASSERT_TRUE(warp(map, LensFilter::Nearest, src.view(), out.view(), c.rect));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool in =
                    x >= c.written.x0 && x < c.written.x1 && y >= c.written.y0 && y < c.written.y1;
                ASSERT_EQ(out.get(x, y, 1), in ? src.get(x, y, 1) : 200) << x << "," << y;
            }
    }
}

TEST_F(ImageWarpTest, RefusesUnusableOrMismatchedViews) {
    Image src(4, 4, 0, 4);
    const LensMap map = ShiftMap(4, 4, 0, 0);
    // Takes the view by value, so an edit never reaches the image's other views. The lambdas in
    // the table capture nothing, which lets them convert to plain function pointers.
    const auto changed = [](ImageView v, void (*edit)(ImageView&)) {
        edit(v);
        return v;
    };
    // Each case spoils one property of a pair that otherwise fits. The unknown depth is set on
    // both sides, since on one side alone the difference in depth would be reason enough to
    // refuse.
    const struct {
        const char* name;
        void (*editSrc)(ImageView&);
        void (*editDst)(ImageView&);
        LensFilter filter;
    } kCases[] = {
        {"no data", [](ImageView& v) { v.data = nullptr; }, [](ImageView&) {}, LensFilter::Bilinear},
        {"no width", [](ImageView&) {}, [](ImageView& v) { v.width = 0; }, LensFilter::Bilinear},
        {"no row distance", [](ImageView& v) { v.rowBytes = 0; }, [](ImageView&) {}, LensFilter::Bilinear},
        {"depths differ", [](ImageView& v) { v.depth = 1; }, [](ImageView&) {}, LensFilter::Bilinear},
        {"unknown depth", [](ImageView& v) { v.depth = 3; }, [](ImageView& v) { v.depth = 3; },
         LensFilter::Bilinear},
        {"layouts differ", [](ImageView& v) { v.layout = 0; }, [](ImageView&) {}, LensFilter::Lanczos2},
        {"unknown filter", [](ImageView&) {}, [](ImageView&) {}, static_cast<LensFilter>(7)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Image out(4, 4, 0, 4);
        std::fill(out.bytes.begin(), out.bytes.end(), 5);
        EXPECT_FALSE(warp(map, c.filter, changed(src.view(), c.editSrc), changed(out.view(), c.editDst),
                          {0, 0, 4, 4}));
        // A refused call must leave the output as it was, so the checks have to come before the
        // first write.
        for (uint8_t b : out.bytes) ASSERT_EQ(b, 5);
    }
}

}  // namespace
