/*
 * Checks PrepareImpl::FixColor, which applies levels, exposure, saturation and hue to an image.
 * The value tests send single pixels through FixOne, which runs the stage in place, and compare
 * them with figures worked out by hand or taken from a second call. The later tests cover
 * ownership and threading: the shared flag decides whether the source survives, and the pixels
 * must not depend on the pool in task_server, a global that the last test replaces and then puts
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

// The defaults are the neutral settings. Braced initialisers fill the members by position, so {0,
// 0.5, 1, 0, 2} moves only s away from its default; reordering the members would silently change
// the cases below.
struct Fix {
    double b = 0, m = 0.5, w = 1, e = 0, s = 1, h = 0;
};

// A 1 x 1 image of kind k holding (r, g, b), fixed in place.
FPixel FixOne(Kind k, FPixel in, const Fix& f) {
    ImgPtr img(MakeKind(k, false, 1, 1));
    img->SetPix(0, 0, 1, &in);
    int shared = 0;
    // With shared at 0 and an image without a frame, the stage hands back the same pointer. So img
    // stays the one owner, and At reads the changed pixel.
    EXPECT_EQ(PrepareImpl::FixColor(0, img.get(), shared, f.b, f.m, f.w, f.e, f.s, f.h), img.get());
    return At(img.get(), 0, 0);
}

TEST(FixColor, LevelsAndExposureOnEachKind) {
    // Gamma is log(0.5) divided by the log of the mid level's place in the range. For 0.1, 0.3,
    // 0.9 that place is 0.2 / 0.8 = 0.25, so gamma is 0.5, and an input of 0.15 becomes 0.0625,
    // then 0.25. Float is not clamped: 1 with white at 0.8 becomes 1.25, then about 1.39. The
    // 16-bit inputs 6553 and 58982 lie half a step outside the levels, at 6553.5 and 58981.5.
    const struct {
        const char* name;
        Kind kind;
        Fix fix;
        float in, out, tolerance;
    } kCases[] = {
        {"exposure 2 doubles 8-bit", Kind::k8, {0, 0.5, 1, 2}, 100 / 255.f, 200 / 255.f, 0},
        {"exposure 2 saturates 8-bit", Kind::k8, {0, 0.5, 1, 2}, 200 / 255.f, 1, 0},
        {"exposure 2 doubles float unclamped", Kind::kFloat, {0, 0.5, 1, 2}, 0.8f, 1.6f, 1e-6f},
        {"black level and below give 0", Kind::k16, {0.1, 0.3, 0.9}, 6553 / 65535.f, 0, 0},
        {"white level and above give 1", Kind::k16, {0.1, 0.3, 0.9}, 58982 / 65535.f, 1, 0},
        {"mid level gives half (gamma 0.5)", Kind::k16, {0.1, 0.3, 0.9}, 0.3f, 0.5f, 2 / 65535.f},
        {"gamma 0.5 on a quarter of the range",
         Kind::kFloat,
         {0.1, 0.3, 0.9},
         0.1f + 0.8f / 16,
         0.25f,
         1e-6f},
        {"float above white stays above 1",
         Kind::kFloat,
         {0, 0.5, 0.8},
         1,
         static_cast<float>(std::pow(1.25, -std::log(2.0) / std::log(0.625))),
         1e-5f},
        {"white equal to black skips the levels", Kind::kFloat, {0.5, 0.5, 0.5}, 0.3f, 0.3f, 0},
        {"mid level outside gives gamma 1", Kind::kFloat, {0, 0.7, 0.5}, 0.25f, 0.5f, 1e-6f},
        {"neutral settings keep 16-bit", Kind::k16, {}, 12345 / 65535.f, 12345 / 65535.f, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const FPixel out = FixOne(c.kind, {{c.in, c.in, c.in}}, c.fix);
        for (float v : out.c) EXPECT_NEAR(v, c.out, c.tolerance + 1e-6f);  // 1e-6: integer to float
    }
}

TEST(FixColor, SaturationAndHue) {
    // Saturation 2 pushes pure red's colour difference beyond the limit: normalised, clamped, clamped.
    const FPixel red = FixOne(Kind::kFloat, {{1, 0, 0}}, {0, 0.5, 1, 0, 2});
    EXPECT_FLOAT_EQ(red.c[0], 1);
    // Doubling gives differences of about -0.3374 and 1. Dividing by their length, 1.0554, leaves
    // -0.3197 and 0.9475, and the second is capped at 0.5, so green is 0.299 + 0.110 - 0.357 =
    // 0.052.
    EXPECT_NEAR(red.c[1], 0.299 - 0.344 * (-0.3196929) - 0.714 * 0.5, 1e-6);
    EXPECT_FLOAT_EQ(red.c[2], 0);
    // Half a turn of hue reflects the colour through its luma; grey has no colour to turn or scale.
    const FPixel turned = FixOne(Kind::kFloat, {{0.6f, 0.4f, 0.4f}}, {0, 0.5, 1, 0, 1, M_PI});
    const double y = 0.299 * 0.6 + 0.587 * 0.4 + 0.114 * 0.4;
    // The luma is 0.4598, so red goes from 0.6 to about 0.3196 and the other two from 0.4 to about
    // 0.5196.
    EXPECT_NEAR(turned.c[0], 2 * y - 0.6, 2e-3);
    EXPECT_NEAR(turned.c[1], 2 * y - 0.4, 2e-3);
    EXPECT_NEAR(turned.c[2], 2 * y - 0.4, 2e-3);
    for (Kind k : {Kind::k8, Kind::k16}) {
        const FPixel grey = FixOne(k, {{0.4f, 0.4f, 0.4f}}, {0, 0.5, 1, 0, 2, 1});
        for (float v : grey.c) EXPECT_NEAR(v, 0.4f, 1 / 255.f);
    }
    // Integer images take the same colour step after the identity table.
    const FPixel red8 = FixOne(Kind::k8, {{1, 0, 0}}, {0, 0.5, 1, 0, 2});
    EXPECT_EQ(red8.c[0], 1);
    // The float green of 0.052 is 13.25 steps of 255, which rounds to 13.
    EXPECT_NEAR(red8.c[1], std::rint(red.c[1] * 255) / 255, 1e-6);
    EXPECT_EQ(red8.c[2], 0);
}

TEST(FixColor, SaturationOrHueNotFiniteIsNeutral) {
    const struct {
        const char* name;
        double s, h;
    } kCases[] = {
        {"NaN hue", 1, NAN},
        {"NaN saturation", NAN, 0},
        {"infinite hue", 1, INFINITY},
        {"infinite saturation", INFINITY, 0},
        {"NaN saturation, hue still turns", NAN, M_PI},
    };
    const FPixel in = {{0.6f, 0.4f, 0.2f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The expected pixel comes from the same stage, with 1 or 0 put in for the setting that is
        // not finite. Each setting is replaced on its own, so a NaN saturation must not cancel the
        // half turn of hue in the last case.
        const FPixel want = FixOne(
            Kind::kFloat, in, {0, 0.5, 1, 0, std::isfinite(c.s) ? c.s : 1, std::isfinite(c.h) ? c.h : 0});
        for (Kind k : {Kind::k8, Kind::k16, Kind::kFloat}) {
            const FPixel out = FixOne(k, in, {0, 0.5, 1, 0, c.s, c.h});
            // A NaN in the output fails here too, because no comparison with NaN holds.
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.c[ch], want.c[ch], 1 / 255.f);
        }
    }
}

TEST(FixColor, SharedOrPartialImagesGiveANewImageOfTheRegion) {
    ImgBuffer* inner = MakeKind(Kind::k8, false, 4, 3);
    Fill(inner, Pattern);
    FillAlpha(inner);
    // The 4 x 3 image sits at (2, 3) in a 9 x 7 frame, so its region starts at column 2 and ends
    // before row 6.
    ImgPtr frame(EncapsulateImgBuffer(inner, 9, 7, 2, 3));
    // The shared run has to come first: the run with 0 consumes the frame.
    for (int shared : {1, 0}) {
        SCOPED_TRACE(shared);
        // FixColor takes the flag by reference and clears it, since the new image belongs to the
        // caller alone.
        int flag = shared;
        ImgBuffer* source = frame.get();
        ImgBuffer* out = PrepareImpl::FixColor(0, source, flag, 0, 0.5, 1, 2, 1, 0);
        ImgPtr owned(out);
        // Without release() the frame would be freed a second time at the end of the test. It
        // comes before the ASSERT lines because those can return early.
        if (!shared) frame.release();  // the stage freed the source
        EXPECT_EQ(flag, 0);
        ASSERT_NE(out, source);
        ASSERT_EQ(out->Wid(), 9);
        ASSERT_EQ(out->Hei(), 7);
        QvRect r;
        out->GetROI(r);
        EXPECT_EQ(r.left, 2);
        EXPECT_EQ(r.bottom, 6);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(AlphaAt(out, x + 2, y + 3), (x + 3 * y) % 256);
                // The source holds whole 8-bit steps, so the expected value rounds the pattern
                // first, then doubles it and stops at 255.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(At(out, x + 2, y + 3).c[c],
                                std::min(255.f, 2 * std::rint(Pattern(x, y, c) * 255)) / 255, 1e-6);
            }
        EXPECT_EQ(At(out, 0, 0).c[0], 0);
        if (shared) {
            EXPECT_NEAR(At(frame.get(), 3, 4).c[0], Pattern(1, 1, 0), 1e-6);  // the caller's image is kept
        }
    }
}

TEST(FixColor, PoolSizesGiveTheCallingThreadsResult) {
    // Each setting differs from its neutral default, so the levels, exposure and colour steps all
    // take part in the comparison.
    const Fix fix{0.05, 0.4, 0.95, 0.5, 1.5, 0.7};
    for (Kind k : {Kind::k8, Kind::k16, Kind::kHalf, Kind::kFloat}) {
        ImgPtr source(MakeKind(k, false, 11, 300));
        Fill(source.get(), Pattern);
        FillAlpha(source.get());
        int shared = 1;
        ImgPtr alone(
            PrepareImpl::FixColor(1, source.get(), shared, fix.b, fix.m, fix.w, fix.e, fix.s, fix.h));
        ParallelServer* saved = task_server;
        for (int workers : {1, 4}) {
            SCOPED_TRACE(testing::Message() << PixelType(source.get()) << " type, " << workers << " workers");
            task_server = new ParallelServer(workers);  // pools live until the process ends
            // The previous call cleared the flag. Left at 0, it would let the stage consume or
            // overwrite source, which is still needed for the other pool size.
            shared = 1;
            ImgPtr pooled(
                PrepareImpl::FixColor(1, source.get(), shared, fix.b, fix.m, fix.w, fix.e, fix.s, fix.h));
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 11; ++x) {
                    ASSERT_EQ(AlphaAt(pooled.get(), x, y), AlphaAt(source.get(), x, y));
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(At(pooled.get(), x, y).c[c], At(alone.get(), x, y).c[c]);
                }
        }
        task_server = saved;
    }
}

}  // namespace
