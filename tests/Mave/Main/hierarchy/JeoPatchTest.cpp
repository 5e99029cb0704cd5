/*
 * Tests the steps that compare a 16 x 16 patch between two images: cutting it out around a
 * subpixel centre, straight or rotated, weighting it with a circular mask and summing the weighted
 * differences. The source images are smooth waves computed from frame coordinates, so the expected
 * value of a patch pixel can be worked out directly. Patch centres are given in frame coordinates
 * too, and the samplers return 0 on success and 1 when the footprint does not fit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Mave/Main/hierarchy/JeoPatch.h"

namespace {

using Image = std::unique_ptr<ZPImage>;

// A smooth image of width x height (planes scaled 1, 2, 3) placed at origin (ox, oy) of the frame.
Image Smooth(int width, int height, int channels, int ox = 0, int oy = 0) {
    // The planes of one row lie side by side, stride floats apart, and rowPitch leads to the next
    // row. The wave depends on x + ox and y + oy, so moving the origin does not change the value
    // at a frame position.
    Image image(NewZPImage(width, height, channels));
    image->originX = ox;
    image->originY = oy;
    image->whiteLevel = image->clipLevel = 1;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->data[y * image->rowPitch + c * image->stride + x] =
                    float((c + 1) * (0.5 + 0.3 * std::sin(0.21 * (x + ox)) * std::cos(0.17 * (y + oy))));
    return image;
}

// Fits 16-pixel-wide patches only, because the plane offset is fixed at 16.
float Pixel(const ZPImage& p, int c, int i, int j) { return p.data[j * p.rowPitch + c * 16 + i]; }

TEST(JeoCircularMasker, WeightsAndNormaliser) {
    const ZPImage& m = *myMask.mask;
    // The weights agree with cos(pi / 2 * r / R), R being the corner's distance 7.5 * sqrt(2) from
    // the centre (7.5, 7.5). Pixel (7, 7) is at a fifteenth of R, giving cos(6 degrees) = 0.99452,
    // and the corners come to 0 up to rounding.
    EXPECT_NEAR(Pixel(m, 0, 7, 7), 0.99452, 1e-5);
    EXPECT_NEAR(Pixel(m, 0, 8, 8), 0.99452, 1e-5);
    EXPECT_LT(std::fabs(Pixel(m, 0, 0, 0)), 1e-15);
    EXPECT_LT(std::fabs(Pixel(m, 0, 15, 0)), 1e-15);
    EXPECT_NEAR(1 / myMask.normaliser, 148.97851, 1e-4);
    EXPECT_NEAR(myMask.normaliser, 0.0067123776, 1e-10);
}

TEST(JeoSamplePatch, FootprintLimits) {
    const Image src = Smooth(40, 30, 1, 5, 3);  // columns 5..44, rows 3..32 of the frame
    std::unique_ptr<ZPImage> patch(NewJeoPatch(1));
    struct Case {
        const char* name;
        double x, y;
        int rejected;
    };
    // The patch starts 7.5 pixels before its centre and needs 17 columns, one more than its width,
    // for interpolation. With 40 columns, start 23.9 uses 23 to 39 and fits; start 24 would need
    // column 40 and is rejected even though its fraction is 0.
    const Case kCasesNR[] = {
        {"first column", 7.5 + 5, 12, 0},
        {"left of it", 7.4 + 5, 12, 1},
        {"last footprint column", 7.5 + 5 + 40 - 17 + 0.9, 12, 0},
        {"local column width - 16", 7.5 + 5 + 40 - 16, 12, 1},
        {"first row", 20, 7.5 + 3, 0},
        {"local row height - 16", 20, 7.5 + 3 + 30 - 16, 1},
    };
    for (const auto& c : kCasesNR) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JeoSampleNR(c.x, c.y, src.get(), patch.get()), c.rejected);
    }
    // A turned patch reaches 7.5 * sqrt(2) = 10.6 pixels from its centre, and rounding the centre
    // adds up to 0.5, so 12 pixels of room suffice at any angle.
    const Case kCasesRot[] = {
        {"rounded local 12", 5 + 11.6, 15, 0},
        {"rounded local 11", 5 + 11.4, 15, 1},
        {"width - 13", 5 + 40 - 13, 15, 0},
        {"width - 12", 5 + 40 - 12, 15, 1},
        {"row 12", 20, 3 + 12, 0},
        {"row height - 12", 20, 3 + 30 - 12, 1},
    };
    for (const auto& c : kCasesRot) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JeoSampleRot(c.x, c.y, std::cos(0.3), std::sin(0.3), src.get(), patch.get()), c.rejected);
    }
}

TEST(JeoSamplePatch, UnrotatedAndAngleZeroAgree) {
    const Image src = Smooth(60, 50, 3, 4, 2);
    std::unique_ptr<ZPImage> a(NewJeoPatch(3)), b(NewJeoPatch(3));
    ASSERT_EQ(JeoSampleNR(31.3, 25.7, src.get(), a.get()), 0);
    ASSERT_EQ(JeoSampleRot(31.3, 25.7, 1, 0, src.get(), b.get()), 0);
    double worst = 0;
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i)
                worst = std::max(worst, double(std::fabs(Pixel(*a, c, i, j) - Pixel(*b, c, i, j))));
    EXPECT_LT(worst, 1e-5);
    // Pixel (0, 0) of the patch lies 7.5 pixels up and left of the centre.
    const double expected = 3 * (0.5 + 0.3 * std::sin(0.21 * (31.3 - 7.5)) * std::cos(0.17 * (25.7 - 7.5)));
    // Bilinear interpolation of this wave is off by at most 0.9 * (0.21^2 + 0.17^2) / 8, about
    // 0.008, which the tolerance covers.
    EXPECT_NEAR(Pixel(*a, 2, 0, 0), expected, 1e-2);
}

TEST(JeoSamplePatch, RotationTurnsThePatch) {
    // A quarter turn: pixel (i, j) of the turned patch is pixel (15 - j, i) of the straight one.
    const Image src = Smooth(60, 60, 1);
    std::unique_ptr<ZPImage> straight(NewJeoPatch(1)), turned(NewJeoPatch(1));
    ASSERT_EQ(JeoSampleRot(30, 30, 1, 0, src.get(), straight.get()), 0);
    // Cosine 0 and sine 1 send the offset (a, b) from the centre to (-b, a): pixel (0, 0), at
    // (-7.5, -7.5), reads the straight patch's pixel (15, 0).
    ASSERT_EQ(JeoSampleRot(30, 30, 0, 1, src.get(), turned.get()), 0);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(Pixel(*turned, 0, i, j), Pixel(*straight, 0, 15 - j, i), 1e-5);
}

TEST(JeoMaskFOM, DifferenceUnits) {
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        std::unique_ptr<ZPImage> ref(NewJeoPatch(channels)), cur(NewJeoPatch(channels));
        for (int k = 0; k < 16 * 16 * channels; ++k) {
            ref->data[k] = 0.25f + 0.001f * float(k % 17);
            cur->data[k] = ref->data[k];
        }
        EXPECT_EQ(JeoMaskFOM(ref.get(), cur.get(), myMask.mask), 0.0);
        for (int k = 0; k < 16 * 16 * channels; ++k) cur->data[k] = ref->data[k] + 0.125f;
        // The measure is linear and adds up the channels: an offset of 0.125 gives 0.125 for one
        // channel and 0.375 for three. Squared differences would give 0.015625 per channel.
        EXPECT_NEAR(JeoMaskFOM(ref.get(), cur.get(), myMask.mask) * myMask.normaliser, 0.125 * channels,
                    1e-6);
    }
    std::unique_ptr<ZPImage> two(NewJeoPatch(2));
    EXPECT_EQ(JeoMaskFOM(two.get(), two.get(), myMask.mask), 0.0);
}

}  // namespace
