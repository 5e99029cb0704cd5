/*
 * Checks the Gaussian blurs of PrepareImpl: FBlur on a whole image and Blur on a rectangle, which
 * treats the rectangle's border as the image edge. Reference computes the same separable blur in
 * double, and Plane and ExpectNear bring the images into a form that can be compared with it.
 * Float and half images are held to a tight tolerance, while integer images use the 16-bit taps
 * from FGaussCoef and may lose a little to truncation. The last tests cover the choice of row
 * kernel through the global cpu_features, and the type, alpha, metadata and ownership of the
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

// A separable Gaussian over a w x h grid with clamped edges, in double: radii r across and rv down.
std::vector<double> Reference(const std::vector<double>& in, int w, int h, double s, int r, double sv, int rv) {
    // The radius is passed in, not derived from the width, so that each test states the radius it
    // expects.
    auto weights = [](double width, int radius) {
        std::vector<double> k(2 * radius + 1);
        for (int d = -radius; d <= radius; ++d) k[d + radius] = d ? std::exp(-(d / width) * (d / width)) : 1;
        const double sum = std::accumulate(k.begin(), k.end(), 0.0);
        for (double& v : k) v /= sum;
        return k;
    };
    const std::vector<double> kh = weights(s, r), kv = weights(sv, rv);
    std::vector<double> across(in.size()), out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int d = -r; d <= r; ++d) across[y * w + x] += kh[d + r] * in[y * w + std::clamp(x + d, 0, w - 1)];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int d = -rv; d <= rv; ++d) out[y * w + x] += kv[d + rv] * across[std::clamp(y + d, 0, h - 1) * w + x];
    return out;
}

// Channel c of rect of img as doubles.
std::vector<double> Plane(const ImgBuffer* img, const QvRect& r, int c) {
    std::vector<double> v;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) v.push_back(At(img, x, y).c[c]);
    return v;
}

// The values stay between 0.1 and 0.9, so clamping at black or white cannot hide an error.
float Bumpy(int x, int y, int c) { return static_cast<float>((std::sin(x * 0.9 + c) + std::cos(y * 1.3)) * 0.2 + 0.5); }

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    // A difference in size ends the check here; the loop would otherwise read past the shorter
    // vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tol) << "value " << i;
}

TEST(PrepBlur, FixedPointTapsSumToUnitAndFollowTheRadiusRules) {
    const struct {
        double s;
        int is16;
        size_t count;
        // A tap is an unsigned short and cannot hold 65536. At s = 0.1 the outer weights are
        // exp(-100), practically 0, so the centre would need the full 65536 and gets 65535.
        unsigned sum;  // 65536 unless the centre tap is capped at 65535
    } kCases[] = {{0.1, 0, 3, 65535}, {0.1, 1, 1, 65535}, {1, 1, 7, 65536},
                  {2, 0, 13, 65536}, {2.5, 1, 17, 65536}, {0.0002, 0, 1, 65535}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "s " << c.s << " is16 " << c.is16);
        // The radius depends on is16 as well as on s: at 0.1 the 16-bit rule gives rint(0.31) = 0
        // and one tap, the other rule gives three.
        const std::vector<unsigned short> taps = PrepareImpl::FGaussCoef(c.s, c.is16);
        ASSERT_EQ(taps.size(), c.count);
        const unsigned sum = std::accumulate(taps.begin(), taps.end(), 0u);
        EXPECT_EQ(sum, c.sum);
        for (size_t j = 0; j < taps.size(); ++j) EXPECT_EQ(taps[j], taps[taps.size() - 1 - j]);
    }
}

TEST(PrepBlur, FloatBlursMatchTheSeparableGaussianWithRepeatedEdges) {
    const int w = 23, h = 17;
    const struct {
        double s, aspect;
        // Expected radii are rint(3.1 * width), with s / aspect as the width down. For s = 4 and
        // aspect 2 they are rint(12.4) = 12 and rint(6.2) = 6.
        int r, rv;
    } kCases[] = {{1.5, 1, 5, 5}, {4, 2, 12, 6}, {0.7, 0.5, 2, 4}};
    for (Kind kind : {Kind::kFloat, Kind::kHalf})
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << "s " << c.s << " aspect " << c.aspect);
            ImgPtr img(MakeKind(kind, false, w, h));
            Fill(img.get(), Bumpy);
            // The rectangle's right and bottom are exclusive, so part is 16 wide and 14 high.
            const QvRect all{0, 0, w, h}, part{3, 2, 19, 16};
            ImgPtr whole(PrepareImpl::FBlur(img.get(), c.s, c.aspect, 0, 1));
            ImgPtr rect(PrepareImpl::Blur(img.get(), c.s, c.aspect, 0, part, 1));
            EXPECT_EQ(PixelType(whole.get()), 3);
            EXPECT_EQ(PixelType(rect.get()), 3);
            for (int ch = 0; ch < 3; ++ch) {
                ExpectNear(Plane(whole.get(), all, ch),
                           Reference(Plane(img.get(), all, ch), w, h, c.s, c.r, c.s / c.aspect, c.rv), 2e-6);
                // The reference sees only the pixels inside part, so its edges repeat there. A
                // blur that took in neighbours from outside the rectangle would differ near the
                // border.
                ExpectNear(Plane(rect.get(), part, ch),
                           Reference(Plane(img.get(), part, ch), 16, 14, c.s, c.r, c.s / c.aspect, c.rv), 2e-6);
            }
        }
}

TEST(PrepBlur, ImpulseReachesTheHorizontalAndVerticalRadiiOnly) {
    // s = 4 with pixel aspect 2: 12 pixels across, 6 down.
    ImgPtr img(MakeKind(Kind::kFloat, false, 41, 41));
    Fill(img.get(), [](int x, int y, int) { return x == 20 && y == 20 ? 1.0f : 0.0f; });
    for (int pass = 0; pass < 2; ++pass) {
        ImgPtr out(pass ? PrepareImpl::Blur(img.get(), 4, 2, 0, {0, 0, 41, 41}, 1)
                        : PrepareImpl::FBlur(img.get(), 4, 2, 0, 1));
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                EXPECT_EQ(At(out.get(), x, y).c[0] > 0, std::abs(x - 20) <= 12 && std::abs(y - 20) <= 6) << x << "," << y;
    }
}

TEST(PrepBlur, TinyWidthOnlyCopiesFloatAndHalfImages) {
    for (Kind kind : {Kind::kFloat, Kind::kHalf}) {
        ImgPtr img(MakeKind(kind, false, 5, 4));
        Fill(img.get(), Bumpy);
        // rint(0.31) = 0 leaves a single tap, so the pixels must come through bit for bit. Half
        // images still become float.
        ImgPtr out(PrepareImpl::FBlur(img.get(), 0.1, 1, 1, 1));
        EXPECT_EQ(PixelType(out.get()), 3);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(At(out.get(), x, y).c[c], At(img.get(), x, y).c[c]);
    }
}

TEST(PrepBlur, IntegerBlursFollowTheGaussianAndStayInRange) {
    const int w = 19, h = 13;
    const struct {
        const char* name;
        Kind kind;
        int is16;
        // For 16 bits the radius is 5, so two passes have 2 * 11 = 22 products that lose less than
        // one unit each; 24 leaves a small margin.
        double tol;  // each pass truncates each of its 2R + 1 products
    } kCases[] = {{"16-bit", Kind::k16, 1, 24.0 / 65535}, {"8-bit", Kind::k8, 0, 2.0 / 255}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        ImgPtr img(MakeKind(k.kind, false, w, h));
        Fill(img.get(), Bumpy);
        const QvRect all{0, 0, w, h};
        const int r = k.is16 ? 5 : 4;  // s = 1.5: rint(4.65) and rint(4.699)
        ImgPtr whole(PrepareImpl::FBlur(img.get(), 1.5, 1, k.is16, 1));
        ImgPtr rect(PrepareImpl::Blur(img.get(), 1.5, 1, k.is16, all, 1));
        EXPECT_EQ(PixelType(whole.get()), PixelType(img.get()));
        EXPECT_EQ(PixelType(rect.get()), PixelType(img.get()));
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> want = Reference(Plane(img.get(), all, c), w, h, 1.5, r, 1.5, r);
            ExpectNear(Plane(whole.get(), all, c), want, k.tol);
            ExpectNear(Plane(rect.get(), all, c), want, k.tol);
        }
    }
    // White stays white (within truncation) and never wraps to black, even for wide kernels.
    for (double s : {1.0, 3.0, 10.0, 40.0}) {
        ImgPtr white(MakeKind(Kind::k16, false, 9, 7));
        Fill(white.get(), [](int, int, int) { return 1.0f; });
        ImgPtr a(PrepareImpl::FBlur(white.get(), s, 1, 1, 1));
        ImgPtr b(PrepareImpl::Blur(white.get(), s, 1, 1, {1, 1, 8, 6}, 1));
        Pixel p, q;
        a->GetPix(4, 3, 1, &p);
        b->GetPix(4, 3, 1, &q);
        // The bound allows one unit for each of the 2 * 3.1 * s + 1 products in both passes. It is
        // about 65520 for s = 1 and 65037 for s = 40, while a wrapped sum would land near 0.
        EXPECT_GE(p.c[0], 65535 - 2 * 2 * 3.1 * s - 2) << "s " << s;
        EXPECT_GE(q.c[0], 65500) << "s " << s;
    }
    // Rounding the unit-gain factor up can push a white sum past 65535 (s = 98.15 gives 65572): it saturates.
    ImgPtr white8(MakeKind(Kind::k8, false, 9, 7));
    Fill(white8.get(), [](int, int, int) { return 1.0f; });
    ImgPtr wide(PrepareImpl::Blur(white8.get(), 98.15, 1, 0, {0, 0, 9, 7}, 1));
    // Without saturation, 65572 would wrap to 36 in 16 bits and turn white into black.
    EXPECT_EQ(At(wide.get(), 4, 3).c[0], 1.0f);
}

TEST(PrepBlur, RectangleBlurNeverReadsOutsideItsRectangle) {
    const QvRect part{2, 2, 7, 6};
    ImgPtr dark(MakeKind(Kind::k16, false, 10, 9)), bright(MakeKind(Kind::k16, false, 10, 9));
    auto inside = [&](int x, int y) { return x >= part.left && x < part.right && y >= part.top && y < part.bottom; };
    // The two images agree inside part and are black or white outside it, so any pixel read from
    // outside would make the results differ.
    Fill(dark.get(), [&](int x, int y, int c) { return inside(x, y) ? Pattern(x, y, c) : 0.0f; });
    Fill(bright.get(), [&](int x, int y, int c) { return inside(x, y) ? Pattern(x, y, c) : 1.0f; });
    ImgPtr a(PrepareImpl::Blur(dark.get(), 2, 1, 1, part, 1)), b(PrepareImpl::Blur(bright.get(), 2, 1, 1, part, 1));
    QvRect roi;
    a->GetROI(roi);
    EXPECT_EQ(roi.left, 2);
    EXPECT_EQ(roi.bottom, 6);
    // The loops cover the whole frame, so the area around the rectangle must not carry over source
    // pixels either.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(At(a.get(), x, y).c[c], At(b.get(), x, y).c[c]);
}

TEST(PrepBlur, OneRowRectangleUsesThatRowForEveryVerticalTap) {
    ImgPtr img(MakeKind(Kind::kFloat, false, 12, 5));
    Fill(img.get(), Bumpy);
    const QvRect row{0, 2, 12, 3};
    ImgPtr out(PrepareImpl::Blur(img.get(), 2, 1, 0, row, 1));
    // Each vertical tap lands on the same row and the taps add up to 1, so the vertical pass
    // changes nothing. The reference therefore uses a vertical radius of 0.
    ExpectNear(Plane(out.get(), row, 0), Reference(Plane(img.get(), row, 0), 12, 1, 2, 6, 2, 0), 2e-6);
}

TEST(PrepBlur, AvxAndAvx2RowKernelsGiveTheSameImage) {
    CheckCPUFeatures();
    if (!(cpu_features & kCpuAvx2)) GTEST_SKIP() << "no AVX2";
    // A width of 37 is not a multiple of any vector width, so the pixels left over at the end of a
    // row are compared as well.
    ImgPtr img(MakeKind(Kind::k16, false, 37, 11));
    Fill(img.get(), Bumpy);
    ImgPtr avx2(PrepareImpl::FBlur(img.get(), 2.2, 1.3, 1, 1));
    const uint32_t saved = cpu_features;
    // Clearing the bit makes the second FBlur take the path without AVX2. The global is restored
    // right after that call, before any ASSERT can leave the test.
    cpu_features &= ~kCpuAvx2;
    ImgPtr avx(PrepareImpl::FBlur(img.get(), 2.2, 1.3, 1, 1));
    cpu_features = saved;
    for (int y = 0; y < 11; ++y) {
        std::vector<Pixel> a(37), b(37);
        avx2->GetPix(0, y, 37, a.data());
        avx->GetPix(0, y, 37, b.data());
        for (int x = 0; x < 37; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(a[x].c[c], b[x].c[c]) << x << "," << y;
    }
}

TEST(PrepBlur, ResultKindsAlphaMetadataAndOwnership) {
    for (const auto& k : kAllKinds) {
        SCOPED_TRACE(k.name);
        // A raw pointer, because the second blur below frees the image; an ImgPtr would free it
        // again.
        ImgBuffer* img = MakeKind(k.kind, k.mono, 6, 5);
        Fill(img, Pattern);
        FillAlpha(img);
        img->MetaAdd("take", "3");
        // The clone stands in for the source in the checks, which run after img is gone.
        ImgPtr kept(img->Clone());
        // This blur keeps its input and so has to run before the one that frees it.
        ImgPtr whole(PrepareImpl::FBlur(img, 1, 1, img->Is16Bit(), 1));
        // keepInput 0: the blur frees its source (the leak check sees one that is kept).
        ImgPtr rect(PrepareImpl::Blur(img, 1, 1, kept->Is16Bit(), {1, 1, 5, 4}, 0));
        for (ImgBuffer* out : {whole.get(), rect.get()}) {
            EXPECT_FALSE(out->IsMonochrome());
            // Half images count as float and become type 3; integer images keep their type.
            EXPECT_EQ(PixelType(out), kept->IsFloat() ? 3 : PixelType(kept.get()));
            EXPECT_STREQ(out->MetaValue("take"), "3");
            // The point (2, 3) lies inside the rectangle {1, 1, 5, 4}, so it holds for both
            // results. Its alpha must match the source exactly, that is, without being blurred.
            EXPECT_EQ(AlphaAt(out, 2, 3), AlphaAt(kept.get(), 2, 3));
        }
    }
}

}  // namespace
