/*
 * Runs single stages of PrepareImpl on images a few pixels wide and compares the results with
 * values worked out in the test. A stage that may replace its image takes a flag by reference: 1
 * leaves the source with the caller, 0 lets the stage free it, and the tests set it again before
 * each call. Invert has no flag and writes in place. Several tests place a small inner image in a
 * larger frame with EncapsulateImgBuffer, so that frame coordinates are the inner ones plus the
 * offset.
 */
#include <gtest/gtest.h>

#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

QvRect RoiOf(const ImgBuffer* img) {
    QvRect r;
    img->GetROI(r);
    return r;
}

// Right and bottom are exclusive: {2, 1, 5, 4} covers columns 2 to 4 and rows 1 to 3.
void ExpectRect(const QvRect& r, int l, int t, int rt, int b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

void ExpectSame(const FPixel& a, const FPixel& b) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(a.c[c], b.c[c]) << "channel " << c;
}

TEST(PrepCrop, WholeRectangleReturnsTheSameBufferAndKeepsTheFlag) {
    ImgPtr img(MakeKind(Kind::k8, false, 6, 4));
    int shared = 1;
    // The result is compared but not wrapped, since img would then release the same buffer a
    // second time.
    EXPECT_EQ(PrepareImpl::ApplyROI(img.get(), shared, {0, 0, 6, 4}), img.get());
    EXPECT_EQ(shared, 1);
}

TEST(PrepCrop, PartRectangleGivesAFullFrameCapsuleOverTheRectangleForEveryKind) {
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.name);
        ImgPtr img(MakeKind(k.kind, k.mono, 7, 5));
        Fill(img.get(), Pattern);
        FillAlpha(img.get());
        img->MetaAdd("camera", "A");
        int shared = 1;
        ImgPtr out(PrepareImpl::ApplyROI(img.get(), shared, {2, 1, 5, 4}));
        // The flag drops to 0 because the result is a new image, no longer the one the caller
        // keeps.
        EXPECT_EQ(shared, 0);
        ASSERT_EQ(out->Wid(), 7);
        ASSERT_EQ(out->Hei(), 5);
        ExpectRect(RoiOf(out.get()), 2, 1, 5, 4);
        EXPECT_EQ(PixelType(out.get()), PixelType(img.get()));
        EXPECT_EQ(out->IsMonochrome(), img->IsMonochrome());
        EXPECT_STREQ(out->MetaValue("camera"), "A");
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
                const FPixel p = At(out.get(), x, y);
                if (inside) {
                    ExpectSame(p, At(img.get(), x, y));
                    EXPECT_EQ(AlphaAt(out.get(), x, y), AlphaAt(img.get(), x, y));
                } else {
                    // Outside the rectangle the capsule reads as black instead of failing, so the
                    // whole frame can still be addressed.
                    ExpectSame(p, FPixel{{0, 0, 0}});
                }
            }
    }
}

TEST(PrepCrop, AnOwnedSourceIsFreedAndARectangleOutsideGivesAnEmptyFrame) {
    int shared = 0;
    // A raw pointer: with the flag at 0 the stage frees this image, so the test must neither hold
    // nor read it afterwards.
    ImgBuffer* owned = MakeKind(Kind::k16, false, 4, 4);
    ImgPtr out(PrepareImpl::ApplyROI(owned, shared, {1, 1, 3, 3}));  // the leak check sees a kept source
    ExpectRect(RoiOf(out.get()), 1, 1, 3, 3);

    ImgPtr img(MakeKind(Kind::k8, false, 4, 4));
    Fill(img.get(), [](int, int, int) { return 1.0f; });
    shared = 1;
    // The left edge 5 lies past the width of 4, so nothing overlaps. The source is all white,
    // which makes the black below proof that no source pixel came through.
    ImgPtr empty(PrepareImpl::ApplyROI(img.get(), shared, {5, 0, 9, 2}));
    EXPECT_EQ(empty->Wid(), 4);
    EXPECT_EQ(empty->Hei(), 4);
    ExpectSame(At(empty.get(), 0, 0), FPixel{{0, 0, 0}});
}

TEST(PrepMirror, ModesMirrorAboutTheFrameCentreWithAlpha) {
    const struct {
        const char* name;
        int mode;
        QvRect rect;
    } kCases[] = {
        {"left-right, rectangle at the left edge", 1, {0, 0, 2, 4}},
        {"top-bottom", 2, {1, 1, 4, 3}},
        {"both: 180 degrees", 3, {0, 0, 5, 4}},
        {"none: a copy", 0, {1, 0, 3, 4}},
    };
    for (const auto& kind : kAllKinds)
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            ImgPtr img(MakeKind(kind.kind, kind.mono, 5, 4));
            Fill(img.get(), Pattern);
            FillAlpha(img.get());
            int shared = 1;
            ImgPtr out(PrepareImpl::MirrorImage(c.mode, img.get(), shared, c.rect));
            const QvRect r = c.rect;
            ExpectRect(RoiOf(out.get()), r.left, r.top, r.right, r.bottom);
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    // Bit 1 mirrors columns and bit 2 rows, about the 5 x 4 frame and not about
                    // the rectangle: with {0, 0, 2, 4}, output columns 0 and 1 come from source
                    // columns 4 and 3, which lie outside it.
                    const int sx = (c.mode & 1) ? 4 - x : x, sy = (c.mode & 2) ? 3 - y : y;
                    ExpectSame(At(out.get(), x, y), At(img.get(), sx, sy));
                    EXPECT_EQ(AlphaAt(out.get(), x, y), AlphaAt(img.get(), sx, sy));
                }
        }
}

TEST(PrepChannel, LuminanceAndSingleChannelsOfEveryColourKind) {
    // Red 255, green 0, blue 1 in 8 bits: (255 + 0 + 1) / 4 = 64.
    ImgPtr img8(MakeGenericImgBuffer(1, 1, nullptr, 0));
    const unsigned char bgr[3] = {1, 0, 255};
    img8->SetPix(0, 0, 1, bgr);
    int shared = 1;
    ImgPtr luma8(PrepareImpl::Channel(1, img8.get(), shared));
    unsigned char v = 0;
    ASSERT_TRUE(luma8->IsMonochrome());
    luma8->GetMonoPix(0, 0, 1, &v);
    // The sum of 256 does not fit in a byte; adding in 8 bits would wrap it to 0.
    EXPECT_EQ(v, 64);

    const struct {
        const char* name;
        Kind kind;
        int type;  // pixel type of the result
    } kKinds[] = {{"8-bit", Kind::k8, 0}, {"16-bit", Kind::k16, 1}, {"half", Kind::kHalf, 3}, {"float", Kind::kFloat, 3}};
    for (const auto& k : kKinds)
        for (int mode = 1; mode <= 4; ++mode) {
            SCOPED_TRACE(std::string(k.name) + " mode " + std::to_string(mode));
            ImgPtr img(MakeKind(k.kind, false, 4, 3));
            // Whole 8-bit steps up to 48 + 128 + 8 = 184, so no value clips and the luminance
            // divides by 4 without remainder: at the origin (0 + 2 * 4 + 8) / 4 = 4.
            Fill(img.get(), [](int x, int y, int c) { return (16 * x + 64 * y + 4 * c) / 255.0f; });
            FillAlpha(img.get());
            int owned = 1;
            ImgPtr out(PrepareImpl::Channel(mode, img.get(), owned));
            ASSERT_TRUE(out->IsMonochrome());
            EXPECT_EQ(PixelType(out.get()), k.type);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) {
                    const FPixel p = At(img.get(), x, y);
                    // Modes 2, 3 and 4 pick channels 0, 1 and 2; mode 1 counts green twice.
                    const float want = mode == 1 ? (p.c[0] + 2 * p.c[1] + p.c[2]) / 4 : p.c[mode - 2];
                    float got = 0;
                    out->GetMonoPix(x, y, 1, &got);
                    EXPECT_NEAR(got, want, k.type == 3 ? 1e-6 : 1.0 / 255) << x << "," << y;
                    EXPECT_EQ(AlphaAt(out.get(), x, y), AlphaAt(img.get(), x, y));
                }
        }
}

TEST(PrepChannel, AlphaModeGivesAnEightBitImageOfTheAlphaOverTheRegion) {
    ImgBuffer* inner = MakeKind(Kind::kFloat, false, 3, 2);
    FillAlpha(inner);
    ImgPtr img(EncapsulateImgBuffer(inner, 6, 5, 2, 1));
    int shared = 1;
    ImgPtr out(PrepareImpl::Channel(5, img.get(), shared));
    EXPECT_EQ(PixelType(out.get()), 0);
    EXPECT_TRUE(out->IsMonochrome());
    ExpectRect(RoiOf(out.get()), 2, 1, 5, 3);
    // The alpha values have become the picture itself, so the result must not report alpha of its
    // own.
    EXPECT_NE(out->HasAlpha(), 1);
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x) {
            unsigned char v = 0;
            out->GetMonoPix(x, y, 1, &v);
            EXPECT_EQ(v, AlphaAt(inner, x - 2, y - 1));
        }

    ImgPtr noAlpha(MakeKind(Kind::k16, false, 2, 2));
    shared = 1;
    ImgPtr opaque(PrepareImpl::Channel(5, noAlpha.get(), shared));
    unsigned char v = 0;
    opaque->GetMonoPix(1, 1, 1, &v);
    EXPECT_EQ(v, 255);
    // The flag may be 0 after the previous call, and with 0 the stage would free noAlpha while its
    // ImgPtr still holds it.
    shared = 1;
    ImgPtr unknown(PrepareImpl::Channel(9, noAlpha.get(), shared));
    unknown->GetMonoPix(1, 1, 1, &v);
    // v still held 255 from the check above, so the 0 must come from the image: an unknown mode
    // gives black.
    EXPECT_EQ(v, 0);
}

TEST(PrepInvert, EveryKindInvertsItsRegionInPlaceAndKeepsAlpha) {
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.name);
        ImgBuffer* inner = MakeKind(k.kind, k.mono, 3, 2);
        Fill(inner, [](int x, int, int c) { return (64 + 32 * x + 16 * c) / 255.0f; });
        FillAlpha(inner);
        ImgPtr img(EncapsulateImgBuffer(inner, 5, 4, 1, 1));
        // The capsule shares inner instead of copying it, so the inversion shows up in inner
        // itself and the old values survive only in this clone.
        ImgPtr before(inner->Clone());
        EXPECT_EQ(PrepareImpl::Invert(img.get()), img.get());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const FPixel was = At(before.get(), x, y), now = At(inner, x, y);
                // Near 0.75 half floats lie about 0.0005 apart, hence their wider tolerance.
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(now.c[c], 1 - was.c[c], k.kind == Kind::kHalf ? 1e-3 : 1e-6);
                EXPECT_EQ(AlphaAt(inner, x, y), AlphaAt(before.get(), x, y));
            }
    }
    // 0.25 inverts to 0.75 in colour and in single-channel float images alike.
    for (bool mono : {false, true}) {
        ImgPtr img(MakeKind(Kind::kFloat, mono, 1, 1));
        Fill(img.get(), [](int, int, int) { return 0.25f; });
        PrepareImpl::Invert(img.get());
        EXPECT_EQ(At(img.get(), 0, 0).c[1], 0.75f) << (mono ? "mono" : "colour");
    }
}

TEST(PrepChangeType, EveryTargetTypeFromEveryKindOverTheRegion) {
    // Code 100 yields pixel type 2 but is held only to one 8-bit step; code 7 matches none of the
    // result types here and gives an 8-bit image.
    const struct {
        int code;
        int type;     // pixel type of the result
        double step;  // precision of the copy
    } kTargets[] = {{0, 0, 1.0 / 255}, {1, 1, 1.0 / 65535}, {2, 2, 1e-3}, {3, 3, 1e-6}, {100, 2, 1.0 / 255}, {7, 0, 1.0 / 255}};
    for (const auto& k : kAllKinds)
        for (const auto& t : kTargets) {
            SCOPED_TRACE(std::string(k.name) + " to " + std::to_string(t.code));
            ImgBuffer* inner = MakeKind(k.kind, k.mono, 3, 2);
            Fill(inner, Pattern);
            FillAlpha(inner);
            inner->MetaAdd("lens", "B");
            ImgPtr img(EncapsulateImgBuffer(inner, 6, 4, 2, 1));
            int shared = 1;
            ImgPtr out(PrepareImpl::ChangeType(t.code, img.get(), shared));
            // A new image is made even when the source already has the wanted type.
            EXPECT_NE(out.get(), img.get());
            EXPECT_EQ(PixelType(out.get()), t.type);
            EXPECT_EQ(out->IsMonochrome(), inner->IsMonochrome());
            EXPECT_STREQ(out->MetaValue("lens"), "B");
            ExpectRect(RoiOf(out.get()), 2, 1, 5, 3);
            // A half source widens the finer tolerances to 1e-3 and leaves the coarser ones as
            // they are.
            const double step = std::max(t.step, k.kind == Kind::k8 ? 0.0 : k.kind == Kind::kHalf ? 1e-3 : 0.0);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    const FPixel want = At(inner, x, y), got = At(out.get(), x + 2, y + 1);
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.c[c], want.c[c], step);
                    EXPECT_EQ(AlphaAt(out.get(), x + 2, y + 1), AlphaAt(inner, x, y));
                }
        }
}

TEST(PrepChangeType, SixteenBitValuesTakeTheBuffersOwnConversion) {
    ImgPtr img(MakeKind(Kind::k16, false, 1, 1));
    Pixel p{{0x1234, 0xFF00, 0x00FF, 0}};
    img->SetPix(0, 0, 1, &p);
    int shared = 1;
    ImgPtr to8(PrepareImpl::ChangeType(0, img.get(), shared));
    unsigned char bgr[3];
    to8->GetPix(0, 0, 1, bgr);
    EXPECT_EQ(bgr[2], 0x12);  // 16 to 8 bits keeps the high byte
    EXPECT_EQ(bgr[1], 0xFF);
    // 0x00FF is 255 / 257 of an 8-bit step, so rounding would give 1; dropping the low byte gives
    // 0.
    EXPECT_EQ(bgr[0], 0x00);
    shared = 1;
    ImgPtr back(PrepareImpl::ChangeType(1, to8.get(), shared));
    Pixel q;
    back->GetPix(0, 0, 1, &q);
    // Multiplying by 257 repeats the byte in both halves: 0x12 becomes 0x1212, and 0xFF would
    // become 0xFFFF, so white stays white. The low byte 0x34 is lost for good.
    EXPECT_EQ(q.c[0], 0x12 * 257);
}

}  // namespace
