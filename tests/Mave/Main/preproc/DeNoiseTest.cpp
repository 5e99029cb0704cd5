/*
 * Compares PrepareImpl::DeNoise with Reference, a plain version of the same iteration, over
 * several pixel kinds, shapes and strengths. The stage runs on a patterned source, the reference
 * result is stored in a buffer of the same kind, and the two are compared for exact equality,
 * iteration count included. Further tests cover when the iteration stops, whether the result goes
 * into the source or a new buffer, and that the number of pool workers does not change the pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

// The relaxation written out plainly: one float per channel, the source's edge pixels beyond the left
// and right edges, the row itself above the top and below the bottom row. Returns the iterations.
int Reference(const ImgBuffer* image, double a, std::vector<float>& u) {
    // n counts floats in a row: channel c of pixel x is at 3 * x + c, so the same channel of a
    // neighbouring pixel is three floats away.
    const int w = image->Wid(), h = image->Hei(), n = 3 * w;
    std::vector<float> f(static_cast<size_t>(n) * h);
    // GetPix writes straight into the float array, which relies on FPixel being three floats with
    // no padding.
    for (int y = 0; y < h; ++y) image->GetPix(0, y, w, reinterpret_cast<FPixel*>(&f[static_cast<size_t>(y) * n]));
    // Deeper pixel kinds get more iterations and a smaller threshold, as they can show finer
    // changes.
    const int limit = image->IsFloat() ? 200 : image->Is16Bit() ? 150 : 100;
    const double threshold = image->IsFloat() ? 1.0 / 8192 : image->Is16Bit() ? 1.0 / 4096 : 1.0 / 2048;
    u = f;
    const float af = static_cast<float>(a);
    for (int k = 0;; ++k) {
        // The first six sweeps take smaller steps than the rest. The long constant is the float
        // nearest to 0.6 written as a double; a plain 0.6 could change the last bit of kf.
        const double omega = k < 6 ? 0.6000000238418579 : 0.8;
        // 4 * a + 1 is the weight of the pixel itself in the equation being solved, so dividing by
        // it gives one damped step towards the solution. With a = 1 the first factor is 0.6 / 5 =
        // 0.12.
        const float kf = static_cast<float>(omega / (4 * a + 1));
        // A sweep reads only the previous values in u and writes to next, so the order in which
        // pixels are visited does not affect the result.
        std::vector<float> next(u.size());
        float change = 0;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < n; ++i) {
                auto at = [&](int yy, int ii) { return u[static_cast<size_t>(yy) * n + ii]; };
                const size_t p = static_cast<size_t>(y) * n + i;
                const float v = u[p];
                // A missing row above or below is replaced by the pixel's own current value, so it
                // adds no pull.
                const float up = at(y > 0 ? y - 1 : y, i), down = at(y + 1 < h ? y + 1 : y, i);
                const float left = i >= 3 ? u[p - 3] : f[static_cast<size_t>(y) * n + i];
                // Beyond the side edges stands the unrelaxed source pixel, which stays fixed over
                // all sweeps. For w = 7, n is 21 and i = 19 takes index 21 - 3 + 1 = 19, the same
                // channel of the last pixel.
                const float right = i + 3 < n ? u[p + 3] : f[static_cast<size_t>(y) * n + n - 3 + i % 3];
                // Keep the grouping of the sums: float addition depends on its order, and the
                // results are compared for exact equality.
                const float hv = kf * ((v - f[p]) + af * (4.0f * v - ((up + down) + (left + right))));
                next[p] = v - hv;
                change = std::max(change, std::fabs(hv));
            }
        u = next;
        // The test comes after the step has been applied, so at least one sweep is done and k + 1
        // is the number completed.
        if (threshold > change || k + 1 >= limit) return k + 1;
    }
}

// Gives sixteenths from 0 to 1 that jump between neighbours, so the smoothing has plenty to do and
// the input is the same on each run.
float Noisy(int x, int y, int c) { return static_cast<float>((x * 53 + y * 97 + c * 31) % 17) / 16.0f; }
float Smooth(int x, int y, int c) { return 0.4f + 0.01f * x + 0.005f * y + 0.1f * c; }

// The reference result stored in a buffer of image's kind and read back, against the stage's result.
void ExpectMatchesReference(ImgBuffer* source, ImgBuffer* got, double a, int iterations) {
    std::vector<float> u;
    EXPECT_EQ(iterations, Reference(source, a, u));
    const int w = source->Wid();
    // Storing the reference in the same kind of buffer puts it through the same rounding as the
    // stage's result.
    ImgPtr want(MakeMatchingBuffer(w, source->Hei(), source));
    for (int y = 0; y < source->Hei(); ++y)
        want->SetPix(0, y, w, reinterpret_cast<const FPixel*>(&u[static_cast<size_t>(y) * 3 * w]));
    for (int y = 0; y < source->Hei(); ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(At(got, x, y).c[c], At(want.get(), x, y).c[c]) << x << "," << y << " channel " << c;
}

TEST(DeNoise, FollowsTheRelaxationOnEveryKindAndShape) {
    // The single pixel, single row and single column reach the edge rules on both sides at once.
    const struct {
        int w, h;
        double a;
    } kShapes[] = {{7, 5, 1.0}, {1, 1, 2.0}, {9, 1, 3.0}, {1, 6, 3.0}, {3, 4, 0.25}, {11, 3, 40.0}};
    for (const KindCase& kind : kAllKinds)
        for (const auto& s : kShapes) {
            SCOPED_TRACE(testing::Message() << kind.name << " " << s.w << "x" << s.h << " a " << s.a);
            ImgPtr source(MakeKind(kind.kind, kind.mono, s.w, s.h));
            Fill(source.get(), Noisy);
            // No run can return -1, so a count that is never set is noticed.
            int iterations = -1;
            ImgPtr got(PrepareImpl::DeNoise(source.get(), s.a, 0, 0, &iterations));
            ASSERT_EQ(PixelType(got.get()), PixelType(source.get()));
            ASSERT_EQ(got->IsMonochrome(), source->IsMonochrome());
            ExpectMatchesReference(source.get(), got.get(), s.a, iterations);
        }
}

TEST(DeNoise, StopsOnTheThresholdOrTheLimit) {
    ImgPtr smooth(MakeGenericFloatImgBuffer(8, 6, 1, nullptr, 0));
    Fill(smooth.get(), Smooth);
    int iterations = 0;
    // In the first sweep the corners change most, by about 0.6 / 1.04 * 0.01 * 0.015 = 0.000087.
    // That is below the float threshold of 1/8192, about 0.00012, so one sweep is enough.
    ImgPtr weak(PrepareImpl::DeNoise(smooth.get(), 0.01, 0, 0, &iterations));
    EXPECT_EQ(iterations, 1);

    const struct {
        Kind kind;
        int limit;
    } kLimits[] = {{Kind::k8, 100}, {Kind::k16, 150}, {Kind::kFloat, 200}};
    for (const auto& l : kLimits) {
        // A step across a wide image relaxes far too slowly under a large strength to converge.
        ImgPtr step(MakeKind(l.kind, false, 64, 4));
        Fill(step.get(), [](int x, int, int) { return x < 32 ? 0.0f : 1.0f; });
        ImgPtr strong(PrepareImpl::DeNoise(step.get(), 5000, 0, 0, &iterations));
        EXPECT_EQ(iterations, l.limit);
    }
}

TEST(DeNoise, OwnedWritesInPlaceElseMakesAMatchingBuffer) {
    ImgPtr source(MakeGenericImgBuffer16(6, 4, nullptr, 0));
    Fill(source.get(), Noisy);
    FillAlpha(source.get());
    source->MetaAdd("name", "value");
    // The clone first serves as a record of the untouched source and later as the buffer that is
    // overwritten.
    ImgPtr copy(source->Clone());

    ImgPtr made(PrepareImpl::DeNoise(source.get(), 2, 0, 0));
    ASSERT_NE(made.get(), source.get());
    EXPECT_EQ(made->HasAlpha(), 1);
    EXPECT_STREQ(made->MetaValue("name"), "value");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(AlphaAt(made.get(), x, y), AlphaAt(source.get(), x, y));
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(source.get(), x, y).c[c], At(copy.get(), x, y).c[c]);
        }

    // This stays a plain pointer because copy already owns the buffer; a second ImgPtr would free
    // it twice.
    ImgBuffer* inPlace = PrepareImpl::DeNoise(copy.get(), 2, 1, 0);
    ASSERT_EQ(inPlace, copy.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(copy.get(), x, y).c[c], At(made.get(), x, y).c[c]);
}

TEST(DeNoise, PoolSizesGiveTheCallingThreadsResult) {
    // 23 rows do not divide evenly among four workers, so uneven shares are covered too.
    ImgPtr source(MakeGenericFloatImgBuffer(13, 23, 1, nullptr, 0));
    Fill(source.get(), Noisy);
    ImgPtr alone(PrepareImpl::DeNoise(source.get(), 3, 0, 1));  // no pool: the calling-thread path
    ParallelServer* saved = task_server;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        task_server = new ParallelServer(workers);  // pools live until the process ends
        ImgPtr pooled(PrepareImpl::DeNoise(source.get(), 3, 0, 1));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(At(pooled.get(), x, y).c[c], At(alone.get(), x, y).c[c]);
    }
    // Puts the former pool back for the tests that follow.
    task_server = saved;
}

}  // namespace
