/*
 * Compares the float images that ZSampleImage cuts out of frames with values computed sample by
 * sample from the test pattern. Frames of each kind are built, sampled with a choice from 0 to 5
 * and a rectangle, and checked for content, layout, levels and origin. Choice 0 takes all colour
 * planes, 1 to 3 a single one, 4 the luma and 5 the alpha. The call clips the rectangle in place,
 * so tests that sample twice pass a separate copy each time. Comparisons are exact, which makes
 * even the order of float additions matter.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/planar/ZSampleImage.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/TestFrames.h"

namespace {

using ImagePtr = std::unique_ptr<ZPImage>;

struct FrameDeleter {
    void operator()(ImgBuffer* b) const { delete b; }
};
using FramePtr = std::unique_ptr<ImgBuffer, FrameDeleter>;

// The luma each sample type forms from red, green, blue.
float ExpectedLuma(FrameKind k, float r, float g, float b) {
    const int type = SampleTypeOfKind(k);
    if (type == kSample8 || type == kSample16) return r * 0.2126f + (b * 0.0722f + g * 0.7152f);
    return (r * 0.2126f + g * 0.7152f) + b * 0.0722f;
}

// Plane p of frame position (x, y) for choice.
float Expected(FrameKind k, int choice, int p, int x, int y, bool withAlpha) {
    // Tested before the mono case, because alpha is independent of the colour layout; a frame
    // without alpha reads as 0.
    if (choice == 5) return withAlpha ? TestAlpha(x, y) : 0.0f;
    // A mono frame has one plane, so choices 0 to 4 all give the same samples.
    if (IsMono(k)) return TestSample(k, x, y, 1);
    if (choice == 0) return TestSample(k, x, y, p);
    if (choice <= 3) return TestSample(k, x, y, choice - 1);
    return ExpectedLuma(k, TestSample(k, x, y, 0), TestSample(k, x, y, 1), TestSample(k, x, y, 2));
}

// Compares every plane of image with the frame content of its rectangle; spare columns must be 0
// unless the rows came from half floats.
void ExpectContent(const ZPImage& image, FrameKind k, int choice, bool withAlpha) {
    // Alpha rows of half-float frames do not come from half floats, so their spare columns must
    // still be 0.
    const bool halfRows = SampleTypeOfKind(k) == kSampleHalf && choice != 5;
    for (int y = 0; y < image.height; ++y)
        for (int p = 0; p < image.channels; ++p) {
            // Planes are interleaved by row: row y of plane 0 is followed by row y of plane 1, one
            // stride further on. rowPitch spans all planes of a row and is counted in floats, not
            // bytes.
            const float* row = image.data + y * image.rowPitch + p * image.stride;
            for (int x = 0; x < image.width; ++x)
                ASSERT_EQ(row[x], Expected(k, choice, p, image.originX + x, image.originY + y, withAlpha))
                    << "plane " << p << " at " << x << ", " << y;
            if (!halfRows) {
                for (int x = image.width; x < image.stride; ++x) ASSERT_EQ(row[x], 0.0f) << "spare " << x;
            }
        }
}

const FrameKind kAllKinds[] = {FrameKind::k8,      FrameKind::k8TopDown,  FrameKind::k16,
                               FrameKind::kFloat,  FrameKind::kHalf,      FrameKind::kMono8,
                               FrameKind::kMono16, FrameKind::kMonoFloat, FrameKind::kMonoHalf};

}  // namespace

TEST(ZSampleImage, EveryChoiceOfEveryFrameKindHoldsTheFramesSamples) {
    const int w = 37, h = 11;
    for (FrameKind k : kAllKinds)
        for (bool withAlpha : {false, true}) {
            FramePtr frame(MakeTestFrame(k, w, h, withAlpha));
            for (int choice = 0; choice <= 5; ++choice) {
                SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(k) << " alpha " << withAlpha
                                                << " choice " << choice);
                // Right and bottom are exclusive, giving 17 x 6 samples. The width of 17 is one
                // more than a block of 16, so the stride becomes 32 and leaves 15 spare columns to
                // check.
                QvRect rect{5, 3, 22, 9};
                ImagePtr image(ZSampleImage(frame.get(), choice, rect));
                ASSERT_TRUE(image);
                EXPECT_EQ(image->width, 17);
                EXPECT_EQ(image->height, 6);
                EXPECT_EQ(image->stride, 32);
                const int planes = choice == 0 && !IsMono(k) ? 3 : 1;
                EXPECT_EQ(image->channels, planes);
                EXPECT_EQ(image->rowPitch, planes * 32);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(image->data) % 64, 0u);
                EXPECT_EQ(image->originX, 5);
                EXPECT_EQ(image->originY, 3);
                EXPECT_EQ(image->frameWidth, w);
                EXPECT_EQ(image->frameHeight, h);
                const int type = SampleTypeOfKind(k);
                // Alpha is on a scale of 255 whatever the sample type; colour uses the full range
                // of its integer type, or 1 for float and half.
                const float white = choice == 5 || type == kSample8 ? 255.0f
                                    : type == kSample16             ? 65535.0f
                                                                    : 1.0f;
                // Differs from the white level only for float and half colour, where samples above
                // 1 are legitimate and the limit lies far higher.
                const float clip = choice == 5 || type == kSample8 ? 255.0f
                                   : type == kSample16             ? 65535.0f
                                                                   : 1e10f;
                EXPECT_EQ(image->whiteLevel, white);
                EXPECT_EQ(image->clipLevel, clip);
                ExpectContent(*image, k, choice, withAlpha);
            }
        }
}

TEST(ZSampleImage, RectanglesAreClippedToTheFrameAndWrittenBack) {
    FramePtr frame(MakeTestFrame(FrameKind::k8, 20, 10, false));
    const struct {
        QvRect in, out;
        bool empty;
    } kCases[] = {
        {{-3, -2, 25, 14}, {0, 0, 20, 10}, false}, {{-4, 2, 6, 30}, {0, 2, 6, 10}, false},
        {{19, 9, 40, 40}, {19, 9, 20, 10}, false}, {{20, 0, 30, 10}, {20, 0, 20, 10}, true},
        {{-9, -9, 0, 5}, {0, 0, 0, 5}, true},      {{4, 6, 4, 8}, {4, 6, 4, 8}, true},
        {{8, 7, 3, 9}, {8, 7, 3, 9}, true},
    };
    // The clipped rectangle is written back even when no image results: {20, 0, 30, 10} comes back
    // as {20, 0, 20, 10} together with null. A reversed rectangle inside the frame, such as {8, 7,
    // 3, 9}, comes back unchanged.
    for (const auto& c : kCases) {
        QvRect rect = c.in;
        ImagePtr image(ZSampleImage(frame.get(), 0, rect));
        EXPECT_EQ(rect.left, c.out.left);
        EXPECT_EQ(rect.top, c.out.top);
        EXPECT_EQ(rect.right, c.out.right);
        EXPECT_EQ(rect.bottom, c.out.bottom);
        ASSERT_EQ(image == nullptr, c.empty) << c.in.left << ", " << c.in.top;
        if (!image) continue;
        EXPECT_EQ(image->originX, c.out.left);
        EXPECT_EQ(image->originY, c.out.top);
        ExpectContent(*image, FrameKind::k8, 0, false);
    }
}

TEST(ZSampleImage, RefusesBadArguments) {
    FramePtr frame(MakeTestFrame(FrameKind::k16, 8, 8, false));
    // Valid choices are 0 to 5, so -1 and 6 are the nearest values outside on either side.
    for (int choice : {-1, 6, 1000}) {
        QvRect rect{0, 0, 8, 8};
        EXPECT_EQ(ZSampleImage(frame.get(), choice, rect), nullptr);
    }
    QvRect rect{0, 0, 8, 8};
    EXPECT_EQ(ZSampleImage(nullptr, 0, rect), nullptr);
}

TEST(ZSampleImage, StridesRoundWidthsUpToSixteen) {
    FramePtr frame(MakeTestFrame(FrameKind::kFloat, 40, 3, false));
    for (int width : {1, 15, 16, 17, 32, 33}) {
        // Starts at column 2 and ends at 35 at most, inside the 40 columns, so clipping never
        // alters the width under test.
        QvRect rect{2, 0, 2 + width, 3};
        ImagePtr image(ZSampleImage(frame.get(), 0, rect));
        ASSERT_TRUE(image);
        // Integer division rounds up to whole blocks: 16 stays at 31 / 16 * 16 = 16, while 17
        // gives 32 / 16 * 16 = 32.
        EXPECT_EQ(image->stride, (width + 15) / 16 * 16) << width;
        ExpectContent(*image, FrameKind::kFloat, 0, false);
    }
}

TEST(ZSampleImage, PureRedGivesItsLumaInSinglePrecision) {
    FramePtr frame(MakeGenericImgBuffer(3, 2, nullptr, 0));
    // Pixels are stored blue, green, red, so the 255 in each third byte is red.
    const unsigned char red[9] = {0, 0, 255, 0, 0, 255, 0, 0, 255};
    for (int y = 0; y < 2; ++y) frame->SetPix(0, y, 3, red);
    for (int choice : {0, 1, 4}) {
        QvRect rect{0, 0, 3, 2};
        ImagePtr image(ZSampleImage(frame.get(), choice, rect));
        ASSERT_TRUE(image);
        // The exact product 54.213 would round to the float 54.213001. Multiplying by the weight
        // already rounded to float gives 54.212997, so the literal shows that the sum is done in
        // single precision.
        EXPECT_EQ(image->data[1], choice == 4 ? 54.212997f : 255.0f);
        EXPECT_EQ(image->data[1], choice == 4 ? 255.0f * 0.2126f : 255.0f);
    }
}

TEST(ZSampleImage, BottomUpAndTopDownPicturesGiveTheSameImage) {
    FramePtr bottomUp(MakeTestFrame(FrameKind::k8, 23, 9, false));
    FramePtr topDown(MakeTestFrame(FrameKind::k8TopDown, 23, 9, false));
    ASSERT_NE(bottomUp->QuickDIB(), nullptr);
    for (int choice = 0; choice <= 4; ++choice) {
        QvRect a{3, 1, 20, 8}, b = a;
        ImagePtr fromBottomUp(ZSampleImage(bottomUp.get(), choice, a));
        ImagePtr fromTopDown(ZSampleImage(topDown.get(), choice, b));
        ASSERT_TRUE(fromBottomUp && fromTopDown);
        // Counts whole row pitches, so the comparison covers the spare columns as well as the
        // samples.
        const size_t floats = static_cast<size_t>(fromTopDown->height) * fromTopDown->rowPitch;
        EXPECT_EQ(memcmp(fromBottomUp->data, fromTopDown->data, floats * sizeof(float)), 0) << choice;
    }
}

TEST(ZSampleImage, FramesWithoutRawLayoutAreReadThroughACopy) {
    for (FrameKind k : {FrameKind::k8, FrameKind::k16, FrameKind::kFloat}) {
        FramePtr direct(MakeTestFrame(k, 30, 12, true));
        FramePtr composed(new ImgCapsule(MakeTestFrame(k, 30, 12, true), 30, 12, 0, 0));
        // Guards the purpose of the test: a result of 0 means the capsule offers no raw layout, so
        // its samples cannot be read in place.
        ASSERT_EQ(composed->BAFFInfo(nullptr, nullptr, nullptr), 0);
        for (int choice = 0; choice <= 5; ++choice) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(k) << " choice " << choice);
            QvRect a{-4, 2, 26, 40}, b = a;
            // Reaches past the left and bottom edges, so clipping is exercised on the copying path
            // too; both rectangles should become {0, 2, 26, 12}.
            ImagePtr fromDirect(ZSampleImage(direct.get(), choice, a));
            ImagePtr fromCopy(ZSampleImage(composed.get(), choice, b));
            ASSERT_TRUE(fromDirect && fromCopy);
            EXPECT_EQ(b.bottom, 12);
            EXPECT_EQ(fromCopy->whiteLevel, fromDirect->whiteLevel);
            ExpectContent(*fromCopy, k, choice, true);
        }
    }
}

TEST(ZSampleImage, RowsOnThePoolEqualRowsOnTheCaller) {
    FramePtr frame(MakeTestFrame(FrameKind::k16, 64, 57, false));
    // Each pool's image is checked against the pattern itself, not against another run, so an
    // error common to all pools would still show.
    ForEachPool([&](PoolKind kind) {
        SCOPED_TRACE(PoolName(kind));
        for (int choice = 0; choice <= 4; ++choice) {
            QvRect rect{1, 0, 63, 57};
            ImagePtr image(ZSampleImage(frame.get(), choice, rect));
            ASSERT_TRUE(image);
            ExpectContent(*image, FrameKind::k16, choice, false);
        }
    });
}

TEST(ZSampleImage, HalfRowsAreTheSameWithAndWithoutF16C) {
    // Has to run before the flags are saved, so that saved holds what this processor really
    // supports.
    CheckCPUFeatures();
    const uint32_t saved = cpu_features;
    FramePtr frame(MakeTestFrame(FrameKind::kHalf, 75, 4, false));
    FramePtr mono(MakeTestFrame(FrameKind::kMonoHalf, 75, 4, false));
    for (ImgBuffer* f : {frame.get(), mono.get()})
        for (int choice = 0; choice <= 4; ++choice) {
            // Clearing the flag forces the portable conversion. On a processor without F16C both
            // images take that path and the comparison holds trivially.
            cpu_features = saved & ~kCpuF16c;
            QvRect a{0, 0, 75, 4}, b = a;
            ImagePtr portable(ZSampleImage(f, choice, a));
            // Restored before the assertions below, since a fatal one returns at once and the
            // flags are global, shared with later tests.
            cpu_features = saved;
            ImagePtr native(ZSampleImage(f, choice, b));
            ASSERT_TRUE(portable && native);
            // Compares 75 samples per plane and not the whole stride, because the spare columns of
            // half rows have no fixed content.
            for (int y = 0; y < 4; ++y)
                for (int p = 0; p < portable->channels; ++p)
                    EXPECT_EQ(
                        memcmp(portable->data + y * portable->rowPitch + p * portable->stride,
                               native->data + y * native->rowPitch + p * native->stride, 75 * sizeof(float)),
                        0);
        }
    cpu_features = saved;
}
