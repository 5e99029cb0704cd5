/*
 * Checks PrepareImpl::KromaFilter, which blurs luma and colour with separate widths and then
 * brings each pixel back into [0, 1]. ToYuv and BlurredPlane form a plain reference in double:
 * pixels are split into planes, each plane is blurred across and then down, and the filter's RGB
 * result is split the same way for comparison. The other tests set the widths to 0 to see the
 * range step alone, and use the last argument to choose between a new float image and writing into
 * the source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

// Y, U, V of a pixel in double.
void ToYuv(const FPixel& p, double out[3]) {
    const double r = p.c[0], g = p.c[1], b = p.c[2];
    // The luma factors add up to 1 and each colour row adds up to 0, so a grey pixel has its own
    // value as Y and zero U and V.
    out[0] = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    out[1] = -0.09991 * r - 0.33609 * g + 0.436 * b;
    out[2] = 0.615 * r - 0.55861 * g - 0.05639 * b;
}

// Plane c (0 Y, 1 U, 2 V) blurred with widths s across and sv down, edges repeating, in double.
std::vector<double> BlurredPlane(const ImgBuffer* img, int c, double s, double sv) {
    const int w = img->Wid(), h = img->Hei();
    auto weights = [](double width) {
        // At 3.1 widths the weight has dropped to about 7e-5. A width of 1.5 gives rint(4.65) = 5,
        // hence 11 weights; a width of 0 gives the single weight 1.
        const int r = static_cast<int>(std::nearbyint(3.1 * width));
        std::vector<double> k(2 * r + 1);
        double sum = 0;
        // The centre is set to 1 directly because 0 / 0 would make it NaN when the width is 0.
        for (int d = -r; d <= r; ++d) sum += k[d + r] = d ? std::exp(-(d / width) * (d / width)) : 1;
        for (double& v : k) v /= sum;
        return k;
    };
    std::vector<double> plane(static_cast<size_t>(w) * h), across(plane.size()), out(plane.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double yuv[3];
            ToYuv(At(img, x, y), yuv);
            plane[y * w + x] = yuv[c];
        }
    const std::vector<double> kh = weights(s), kv = weights(sv);
    const int r = static_cast<int>(kh.size()) / 2, rv = static_cast<int>(kv.size()) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int d = -r; d <= r; ++d) across[y * w + x] += kh[d + r] * plane[y * w + std::clamp(x + d, 0, w - 1)];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int d = -rv; d <= rv; ++d) out[y * w + x] += kv[d + rv] * across[std::clamp(y + d, 0, h - 1) * w + x];
    return out;
}

// A colourful pattern well inside [0, 1], so the range fold leaves it alone.
float Colourful(int x, int y, int c) {
    // The values stay between 0.3 and 0.7.
    return static_cast<float>(0.5 + 0.2 * std::sin(0.7 * x + 2.1 * c) * std::cos(0.4 * y + c));
}

TEST(KromaFilter, BlursLumaAndColourWithTheirOwnWidths) {
    const struct {
        double luma, chroma, aspect;
    } kCases[] = {{0, 2, 1}, {1.5, 0, 1}, {1, 3, 2}, {0.7, 1.2, 0.8}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(testing::Message() << "luma " << k.luma << " chroma " << k.chroma << " aspect " << k.aspect);
        ImgPtr source(MakeGenericFloatImgBuffer(17, 15, 1, nullptr, 0));
        Fill(source.get(), Colourful);
        // The last argument, 1, keeps the source unchanged, and the reference below still reads
        // it.
        ImgPtr got(PrepareImpl::KromaFilter(source.get(), k.luma, k.chroma, k.aspect, 1));
        // The width down is the width across divided by the aspect: chroma 3 with aspect 2 blurs
        // by 3 across and 1.5 down.
        const double widths[3][2] = {{k.luma, k.luma / k.aspect},
                                     {k.chroma, k.chroma / k.aspect},
                                     {k.chroma, k.chroma / k.aspect}};
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> want = BlurredPlane(source.get(), c, widths[c][0], widths[c][1]);
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 17; ++x) {
                    double yuv[3];
                    ToYuv(At(got.get(), x, y), yuv);
                    ASSERT_NEAR(yuv[c], want[y * 17 + x], 2e-5) << "plane " << c << " at " << x << "," << y;
                }
        }
    }
}

TEST(KromaFilter, FoldsPixelsBackIntoRangeAlongTheirLuma) {
    const struct {
        FPixel in, want;
    } kCases[] = {
        {{{2, 2, 2}}, {{1, 1, 1}}},
        {{{-0.5f, -0.5f, -0.5f}}, {{0, 0, 0}}},
        {{{0.25f, 0.5f, 0.75f}}, {{0.25f, 0.5f, 0.75f}}},
    };
    for (const auto& k : kCases) {
        ImgPtr dot(MakeGenericFloatImgBuffer(1, 1, 1, nullptr, 0));
        dot->SetPix(0, 0, 1, &k.in);
        // Both widths are 0, so neither blur changes the pixel and only the range step can.
        ImgPtr got(PrepareImpl::KromaFilter(dot.get(), 0, 0, 1, 1));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(At(got.get(), 0, 0).c[c], k.want.c[c], 1e-5) << c;
    }
    // R = -0.1 with a positive luma: pulled towards the luma until R is 0, the luma kept.
    const FPixel low = {{-0.1f, 0.5f, 0.4f}};
    ImgPtr dot(MakeGenericFloatImgBuffer(1, 1, 1, nullptr, 0));
    dot->SetPix(0, 0, 1, &low);
    ImgPtr got(PrepareImpl::KromaFilter(dot.get(), 0, 0, 1, 1));
    const FPixel p = At(got.get(), 0, 0);
    double before[3], after[3];
    ToYuv(low, before);
    ToYuv(p, after);
    // The luma is 0.3652. Scaling the distances from it by 0.3652 / 0.4652 = 0.785 brings red to 0
    // and green to about 0.471, which is why green has to end between 0 and 0.5.
    EXPECT_NEAR(p.c[0], 0, 1e-6);
    EXPECT_NEAR(after[0], before[0], 1e-5);
    EXPECT_GT(p.c[1], 0);
    EXPECT_LT(p.c[1], 0.5f);
}

TEST(KromaFilter, NeverLeavesTheUnitRange) {
    ImgPtr source(MakeGenericFloatImgBuffer(12, 9, 1, nullptr, 0));
    // The input runs from -1.2 to 2 in steps of 0.4, so it breaks both limits. The bounds below
    // allow no tolerance.
    Fill(source.get(), [](int x, int y, int c) { return static_cast<float>(((x * 7 + y * 3 + c * 5) % 9) * 0.4 - 1.2); });
    ImgPtr got(PrepareImpl::KromaFilter(source.get(), 0.5, 2, 1, 1));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(At(got.get(), x, y).c[c], 0.0f);
                ASSERT_LE(At(got.get(), x, y).c[c], 1.0f);
            }
}

TEST(KromaFilter, KeepInputMakesAFloatImageElseWritesInPlace) {
    for (const KindCase& kind : kAllKinds) {
        SCOPED_TRACE(kind.name);
        ImgPtr source(MakeKind(kind.kind, kind.mono, 9, 7));
        Fill(source.get(), Pattern);
        FillAlpha(source.get());
        source->MetaAdd("name", "value");
        // This call has to come before the in-place one, which overwrites source.
        ImgPtr made(PrepareImpl::KromaFilter(source.get(), 1, 2, 1, 1));
        ASSERT_NE(made.get(), source.get());
        // Type 3 is the float type, expected here whatever the kind of the source; a monochrome
        // source also turns into a colour image.
        EXPECT_EQ(PixelType(made.get()), 3);
        EXPECT_FALSE(made->IsMonochrome());
        EXPECT_EQ(made->HasAlpha(), 1);
        EXPECT_EQ(AlphaAt(made.get(), 4, 5), AlphaAt(source.get(), 4, 5));
        EXPECT_STREQ(made->MetaValue("name"), "value");

        // In place: the image's own conversion of the same float result.
        ImgPtr want(MakeMatchingBuffer(9, 7, source.get()));
        // SetPix converts each float row to the source's own type, so the comparison below can be
        // exact even for integer and monochrome kinds.
        std::vector<FPixel> row(9);
        for (int y = 0; y < 7; ++y) {
            made->GetPix(0, y, 9, row.data());
            want->SetPix(0, y, 9, row.data());
        }
        // With 0 the filter returns the source pointer itself, so source remains its owner and the
        // result needs no ImgPtr.
        ASSERT_EQ(PrepareImpl::KromaFilter(source.get(), 1, 2, 1, 0), source.get());
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(At(source.get(), x, y).c[c], At(want.get(), x, y).c[c]);
    }
}

}  // namespace
