/*
 * Checks the bilinear samplers for sources of 1 to 4 channels against a plain scalar sampler or
 * numbers worked by hand. A test builds a source, packs frame coordinates into a block and lets
 * the sampler named by ZMakeResampleData write that block into one row of an output image. The
 * output starts full of a sentinel, so a write outside the block shows. Output plane 0 holds the
 * weight and the planes after it the values, whether or not the source has a weight plane. The
 * tests that compare instruction sets change the global cpu_features before a sampler call and put
 * it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/planar/ZBiLinSampler.h"

namespace {

using ImagePtr = std::unique_ptr<ZPImage>;
// Far outside what sources of 0 to 63.75 can interpolate to, so an untouched output sample can't
// be taken for a result.
constexpr float kSentinel = -12345.0f;

// The samples are 0 to 63.75 in quarter steps, which floats hold exactly, and the same seed gives
// the same image. Plane 0 is filled like the others, so weights here are not limited to 0 .. 1.
ImagePtr RandomImage(int w, int h, int channels, int originX, int originY, uint32_t seed) {
    ImagePtr image(NewZPImage(w, h, channels));
    image->originX = originX;
    image->originY = originY;
    image->frameWidth = 640;
    image->frameHeight = 480;
    image->whiteLevel = 255.0f;
    image->clipLevel = 255.0f;
    // Runs over the whole row pitch, so spare columns past the width hold plausible samples too: a
    // sampler that reads them gives a wrong value, not a harmless zero.
    for (int64_t i = 0; i < int64_t{h} * image->rowPitch; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image->data[i] = static_cast<float>(seed >> 24) * 0.25f;
    }
    return image;
}

// The output image for blocks: planes 2 or 4, filled with the sentinel.
ImagePtr OutputFor(int channels, int width) {
    // A source of 1 or 3 channels has no weight plane, so its output needs one plane more than the
    // source: 1 becomes 2 and 3 becomes 4.
    ImagePtr out(NewZPImage(width, 2, channels <= 2 ? 2 : 4));
    std::fill(out->data, out->data + int64_t{out->height} * out->rowPitch, kSentinel);
    return out;
}

// Both vectors must have the same length, since ys is indexed by the size of xs. There is no check
// against the block's capacity; the largest block the tests build has 64 points. Empty vectors
// give a block of count 0.
FGulpPt Block(const std::vector<float>& xs, const std::vector<float>& ys) {
    FGulpPt pts;
    pts.x.count = pts.y.count = static_cast<int>(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        pts.x.Data()[i] = xs[i];
        pts.y.Data()[i] = ys[i];
    }
    return pts;
}

// The plain scalar sampler: output planes of the point (x, y).
std::vector<float> Reference(const ZPImage& src, float x, float y) {
    // Truncation goes toward zero, not down, so the fraction is negative left of 0. For x = -0.5,
    // ix is 0 and fx is -0.5: samples 10 and 20 give 10 + 10 * -0.5 = 5, an extrapolation.
    // Coordinates must not be NaN, because the clamp would pass one on to the integer conversion.
    const float ix = std::trunc(x), fx = x - ix, iy = std::trunc(y), fy = y - iy;
    const float minX = src.originX, maxX = src.originX + src.width - 1;
    const float minY = src.originY, maxY = src.originY + src.height - 1;
    auto clamp = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
    // The two columns are clamped separately. At the last column both land on the same sample, so
    // the fraction has no effect there.
    const int x0 = static_cast<int>(clamp(ix, minX, maxX)) - src.originX;
    const int x1 = static_cast<int>(clamp(ix + 1, minX, maxX)) - src.originX;
    const int y0 = static_cast<int>(clamp(iy, minY, maxY)) - src.originY;
    const int y1 = static_cast<int>(clamp(iy + 1, minY, maxY)) - src.originY;
    // The weight tests the truncated coordinate, not the exact one: with columns 0 and 1, x = 1.5
    // truncates to 1 and still counts as inside, while 2.5 gives 2 and weighs 0.
    const float vx = minX <= ix && ix <= maxX ? 1.0f : 0.0f;
    const float vy = minY <= iy && iy <= maxY ? 1.0f : 0.0f;
    std::vector<float> planes;
    for (int p = 0; p < src.channels; ++p) {
        auto at = [&](int cx, int cy) { return src.data[cy * src.rowPitch + p * src.stride + cx]; };
        const float a = at(x0, y0), b = at(x1, y0), c = at(x0, y1), d = at(x1, y1);
        // Across first, then down, in this form: the tests compare floats exactly, so a rearranged
        // formula that rounds differently would fail them.
        const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
        planes.push_back(top + (bottom - top) * fy);
    }
    // With 2 or 4 channels plane 0 is the source's own weight, interpolated and then zeroed
    // outside. Otherwise the inside test itself becomes a new first plane, and the values move up
    // by one.
    const bool weighted = src.channels == 2 || src.channels == 4;
    if (weighted)
        planes[0] = (planes[0] * vx) * vy;
    else
        planes.insert(planes.begin(), vx * vy);
    return planes;
}

// Samples the block at (row 1, column 3) of a fresh output and returns it.
ImagePtr Sample(const ZPImage& src, const FGulpPt& pts) {
    ResampleData rd;
    ZMakeResampleData(&rd, &src);
    ImagePtr out = OutputFor(src.channels, 80);
    // The last argument is an offset in floats from the start of the data. Column 3 leaves
    // sentinels on the left, and the width of 80 leaves some on the right even of 64 points, which
    // end at column 66.
    rd.sampler(&rd, pts, out.get(), out->rowPitch + 3);
    return out;
}

// Takes i = -1 and i = count as well, to look at the samples just outside the block.
float OutAt(const ZPImage& out, int plane, int i) {
    return out.data[out.rowPitch + plane * out.stride + 3 + i];
}

}  // namespace

// A width of 17 rounds up to a stride of 32 floats, so a row of 4 planes takes 4 * 32 * 4 = 512
// bytes. The limits are the first and last pixel in frame coordinates: 5 and 5 + 17 - 1 = 21
// across, 9 and 9 + 6 - 1 = 14 down.
TEST(ZBiLinSampler, DescribesItsImage) {
    ImagePtr src = RandomImage(17, 6, 4, 5, 9, 1u);
    ResampleData rd;
    ZMakeResampleData(&rd, src.get());
    EXPECT_EQ(rd.rowBytes, 4 * 32 * 4);
    EXPECT_EQ(rd.sampleBytes, 4);
    EXPECT_EQ(rd.planeStride, 32);
    EXPECT_EQ(rd.sampleBits, 32);
    EXPECT_EQ(rd.sampler, ZBiLin4Sampler);
    EXPECT_EQ(rd.minX, 5.0f);
    EXPECT_EQ(rd.maxX, 21.0f);
    EXPECT_EQ(rd.minY, 9.0f);
    EXPECT_EQ(rd.maxY, 14.0f);
    EXPECT_EQ(rd.frameWidth, 640);
    const ZBiLinSamplerFn byCount[4] = {ZBiLin1Sampler, ZBiLin2Sampler, ZBiLin3Sampler, ZBiLin4Sampler};
    // The table is indexed by the channel count less one.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(zlinlist[c], byCount[c]);
}

// The counts lie on and beside multiples of eight, so both full groups and leftover points are
// covered.
TEST(ZBiLinSampler, BlocksOfEveryCountMatchThePlainSampler) {
    CheckCPUFeatures();
    const uint32_t saved = cpu_features;
    for (int channels = 1; channels <= 4; ++channels)
        for (int count : {1, 7, 8, 9, 16, 17, 63, 64}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << count << " points");
            ImagePtr src = RandomImage(23, 13, channels, 4, -3, 11u * channels + count);
            std::vector<float> xs, ys;
            uint32_t seed = 99u + count;
            for (int i = 0; i < count; ++i) {
                seed = seed * 1664525u + 1013904223u;
                xs.push_back(static_cast<float>(seed >> 8) / (1 << 24) * 34.0f - 3.0f);  // 4 .. 26 is inside
                seed = seed * 1664525u + 1013904223u;
                ys.push_back(static_cast<float>(seed >> 8) / (1 << 24) * 21.0f - 7.0f);  // -3 .. 9 is inside
            }
            const FGulpPt pts = Block(xs, ys);
            for (bool avx2 : {true, false}) {
                SCOPED_TRACE(avx2 ? "AVX2 offsets" : "AVX offsets");
                // Clearing the flag takes the other path on the same machine. Without AVX2 both
                // passes run with the same flags.
                cpu_features = avx2 ? saved : saved & ~kCpuAvx2;
                ImagePtr out = Sample(*src, pts);
                const int planes = channels <= 2 ? 2 : 4;
                for (int i = 0; i < count; ++i) {
                    const std::vector<float> want = Reference(*src, xs[i], ys[i]);
                    for (int p = 0; p < planes; ++p)
                        ASSERT_EQ(OutAt(*out, p, i), want[p]) << "point " << i << " plane " << p;
                }
                // The samples directly before and after the block must be untouched in each output
                // plane, also when the count is not a multiple of eight.
                for (int p = 0; p < planes; ++p) {
                    EXPECT_EQ(OutAt(*out, p, -1), kSentinel);
                    EXPECT_EQ(OutAt(*out, p, count), kSentinel);
                }
            }
        }
    cpu_features = saved;
}

// Rows of eight points from starts all over and around a small image, with steps that keep a block within
// one or two row pairs and nine columns (read with wide loads) or spread it (read point by point): the AVX2
// sampler gives the plain one's bits, inside, across every border and outside.
TEST(ZBiLinSampler, Avx2BlocksGiveThePlainBits) {
    CheckCPUFeatures();
    const uint32_t saved = cpu_features;
    if (!(saved & kCpuAvx2)) GTEST_SKIP() << "no AVX2";
    // Steps are per point, so a block spans seven of them: {1.0, 0.13} covers 7 columns and 0.91
    // rows, {2.0, 0.3} covers 14 columns and 2.1 rows. The negative steps run a block backwards.
    const float kSteps[][2] = {{0.9f, 0.0f}, {0.95f, 0.1f}, {1.0f, 0.13f}, {-0.8f, 0.05f},
                               {0.5f, -0.2f}, {0.0f, 0.3f},  {2.0f, 0.3f}};
    int blocks = 0;
    for (int channels = 1; channels <= 4; ++channels) {
        ImagePtr src = RandomImage(21, 9, channels, 3, 2, 7u * channels);
        const int planes = channels <= 2 ? 2 : 4;
        for (const auto& step : kSteps)
            for (float y0 = -1.0f; y0 < 13.0f; y0 += 0.37f)
                for (float x0 = -8.0f; x0 < 27.0f; x0 += 0.61f) {
                    std::vector<float> xs, ys;
                    for (int i = 0; i < 8; ++i) {
                        xs.push_back(x0 + step[0] * i);
                        ys.push_back(y0 + step[1] * i);
                    }
                    const FGulpPt pts = Block(xs, ys);
                    cpu_features = saved;
                    ImagePtr wide = Sample(*src, pts);
                    cpu_features = saved & ~kCpuAvx2;
                    ImagePtr plain = Sample(*src, pts);
                    for (int p = 0; p < planes; ++p)
                        for (int i = 0; i < 8; ++i) {
                            const float a = OutAt(*wide, p, i), b = OutAt(*plain, p, i);
                            // Comparing bytes is stricter than comparing floats: it tells 0 from
                            // -0, and it would accept two NaNs with the same bits.
                            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                                << channels << " channels, start " << x0 << ", " << y0 << " step " << step[0]
                                << ", " << step[1] << ": point " << i << " plane " << p;
                        }
                    ++blocks;
                }
    }
    cpu_features = saved;
    EXPECT_GT(blocks, 0);
}

// The source is the row 10, 20 with one channel, so output plane 1 is the value and plane 0 the
// weight. Outside points still get a clamped value: y = 1.5 is below the only row, so the value
// stays 15 but the weight is 0. With origin 5, x = 4.5 clamps both columns to the first pixel and
// gives 10 with weight 0.
TEST(ZBiLinSampler, TwoPixelSourceShowsInterpolationClampAndWeight) {
    const struct {
        int originX;
        float x, y, value, weight;
    } kCases[] = {
        {0, 0.5f, 0.0f, 15.0f, 1.0f}, {0, 1.5f, 0.0f, 20.0f, 1.0f}, {0, 2.5f, 0.0f, 20.0f, 0.0f},
        {0, -0.5f, 0.0f, 5.0f, 1.0f}, {0, 0.5f, 1.5f, 15.0f, 0.0f}, {0, 1.0f, 0.0f, 20.0f, 1.0f},
        {5, 4.5f, 0.0f, 10.0f, 0.0f}, {5, 5.5f, 0.0f, 15.0f, 1.0f},
    };
    for (const auto& c : kCases) {
        ImagePtr src(NewZPImage(2, 1, 1));
        src->originX = c.originX;
        src->data[0] = 10.0f;
        src->data[1] = 20.0f;
        ImagePtr out = Sample(*src, Block({c.x}, {c.y}));
        EXPECT_EQ(OutAt(*out, 1, 0), c.value) << c.originX << ": " << c.x << ", " << c.y;
        EXPECT_EQ(OutAt(*out, 0, 0), c.weight) << c.originX << ": " << c.x << ", " << c.y;
    }
}

// At whole coordinates both fractions are 0, so the stored samples must come back exactly, the
// weight plane included. Every second column of 7 rows makes 35 points in one block.
TEST(ZBiLinSampler, PixelCentresGiveTheirPixelsAndWeights) {
    ImagePtr src = RandomImage(9, 7, 4, 2, 3, 5u);
    std::vector<float> xs, ys;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; x += 2) {
            xs.push_back(2.0f + x);
            ys.push_back(3.0f + y);
        }
    ImagePtr out = Sample(*src, Block(xs, ys));
    for (size_t i = 0; i < xs.size(); ++i) {
        const int x = static_cast<int>(xs[i]) - 2, y = static_cast<int>(ys[i]) - 3;
        for (int p = 0; p < 4; ++p)
            ASSERT_EQ(OutAt(*out, p, static_cast<int>(i)),
                      src->data[y * src->rowPitch + p * src->stride + x]);
    }
}

TEST(ZBiLinSampler, EmptyBlocksWriteNothingAndOddCoordinatesStayInside) {
    ImagePtr src = RandomImage(5, 4, 3, 0, 0, 9u);
    ImagePtr out = Sample(*src, Block({}, {}));
    for (int64_t i = 0; i < int64_t{out->height} * out->rowPitch; ++i) ASSERT_EQ(out->data[i], kSentinel);

    // Only the weight is checked, and it must be 0 if either coordinate is NaN or out of range.
    // 3e9 is finite but too large for a 32-bit integer, so converting before clamping would go
    // wrong.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const std::vector<float> xs = {nan, inf, -inf, 1e30f, -1e30f, 2.0f, nan, 3e9f};
    const std::vector<float> ys = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, nan, nan, -3e9f};
    out = Sample(*src, Block(xs, ys));
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(OutAt(*out, 0, static_cast<int>(i)), 0.0f) << i;
}
