/*
 * Checks how planar images are created and how a mask is put in front of an image's planes.
 * Samples are floats stored row by row, and within a row the planes follow one another, each a
 * stride long, so a sample sits at y * rowPitch + p * stride + x. Numbered fills images so that a
 * value tells its plane, row and column, which exposes any mix-up in copying.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Mave/Main/planar/ZPImage.h"

namespace {

// An image whose sample of plane p at (x, y) is base + 1000 p + 10 y + x; spare columns hold -1.
std::unique_ptr<ZPImage> Numbered(int w, int h, int channels, float base) {
    std::unique_ptr<ZPImage> image(NewZPImage(w, h, channels));
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < channels; ++p)
            for (int x = 0; x < image->stride; ++x)
                image->data[y * image->rowPitch + p * image->stride + x] =
                    x < w ? base + 1000 * p + 10 * y + x : -1;
    return image;
}

}  // namespace

TEST(ZPImage, NewImagesRefuseImpossibleSizes) {
    EXPECT_EQ(NewZPImage(0, 4, 1), nullptr);
    EXPECT_EQ(NewZPImage(4, -1, 1), nullptr);
    EXPECT_EQ(NewZPImage(4, 4, 0), nullptr);
    EXPECT_EQ(NewZPImage(4, 4, 5), nullptr);
    // 2^20 * 2^12 samples in 4 planes of 4 bytes come to 2^36 bytes, 64 GiB.
    EXPECT_EQ(NewZPImage(1 << 20, 1 << 12, 4), nullptr);  // more than 4 GiB
    std::unique_ptr<ZPImage> image(NewZPImage(17, 3, 4));
    ASSERT_TRUE(image);
    // 17 columns are padded to a stride of 32, and the pitch counts samples of all planes: 4 * 32
    // = 128.
    EXPECT_EQ(image->stride, 32);
    EXPECT_EQ(image->rowPitch, 128);
}

TEST(ZMaskInsert, PutsTheMaskInFrontOfThePlanes) {
    for (int channels : {1, 3}) {
        auto image = Numbered(19, 5, channels, 0.0f);
        // Values unlike each other show that every one of these fields is carried over to the new
        // image.
        image->clipLevel = 65535.0f;
        image->whiteLevel = 65535.0f;
        image->originX = 7;
        image->originY = 9;
        image->frameWidth = 100;
        image->frameHeight = 50;
        auto mask = Numbered(21, 6, 2, 0.5f);  // larger, two planes: only plane 0 is taken
        std::unique_ptr<ZPImage> out(ZMaskInsert(image.get(), mask.get()));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->channels, channels + 1);
        EXPECT_EQ(out->width, 19);
        EXPECT_EQ(out->height, 5);
        EXPECT_EQ(out->stride, 32);
        EXPECT_EQ(out->clipLevel, 65535.0f);
        EXPECT_EQ(out->whiteLevel, 65535.0f);
        EXPECT_EQ(out->originX, 7);
        EXPECT_EQ(out->originY, 9);
        EXPECT_EQ(out->frameWidth, 100);
        EXPECT_EQ(out->frameHeight, 50);
        for (int y = 0; y < 5; ++y)
            for (int p = 0; p <= channels; ++p)
                for (int x = 0; x < out->stride; ++x) {
                    // At (2, 1) plane 0 must hold the mask's 12.5 and plane 1 the image's 12.
                    // Columns from 19 on must be 0, although the image holds -1 there and the
                    // wider mask still has real values in columns 19 and 20.
                    const float want = x >= 19  ? 0.0f
                                       : p == 0 ? 0.5f + 10 * y + x
                                                : 1000 * (p - 1) + 10 * y + x;
                    ASSERT_EQ(out->data[y * out->rowPitch + p * out->stride + x], want)
                        << p << " " << x << " " << y;
                }
    }
}

TEST(ZMaskInsert, RefusesSmallMasksAndFullImages) {
    auto image = Numbered(8, 8, 3, 0.0f);
    auto narrow = Numbered(7, 8, 1, 0.0f);
    auto low = Numbered(8, 7, 1, 0.0f);
    auto full = Numbered(8, 8, 4, 0.0f);
    EXPECT_EQ(ZMaskInsert(image.get(), narrow.get()), nullptr);
    EXPECT_EQ(ZMaskInsert(image.get(), low.get()), nullptr);
    // The mask is large enough here, so the refusal comes from the image: four planes leave no
    // room for a fifth.
    EXPECT_EQ(ZMaskInsert(full.get(), image.get()), nullptr);
    EXPECT_EQ(ZMaskInsert(nullptr, image.get()), nullptr);
    EXPECT_EQ(ZMaskInsert(image.get(), nullptr), nullptr);
}
