/*
 * Runs images through a colour table that exchanges red and blue, so the expected result of a
 * pixel is its own channels in reverse order. The shared flag decides where the result goes: with
 * 0 the given image is changed in place, with 1 it stays untouched and a new image is returned.
 * The tests cover the pixel kinds, a partial rectangle, a descriptor without a table, and worker
 * pools of different sizes.
 */
#include <gtest/gtest.h>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/preproc/ColorMap.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

// A run over a descriptor whose table swaps red and blue (a side-2 lattice, exact under trilinear
// interpolation).
struct SwapRun {
    SwapRun() : run(new FrameDesc()) {
        auto* map = new ColorMap();
        map->sizeR = map->sizeG = map->sizeB = 2;
        // Blue varies fastest, so the loops below must keep blue innermost: StoreNext takes no
        // position and relies on the order of the calls.
        map->blueFastest = 1;
        EXPECT_TRUE(map->Build());
        for (int r = 0; r < 2; ++r)
            for (int g = 0; g < 2; ++g)
                for (int b = 0; b < 2; ++b) {
                    // The entry for (r, g, b) holds (b, g, r); pure red (1, 0, 0), for example,
                    // maps to (0, 0, 1).
                    float rgb[3] = {static_cast<float>(b), static_cast<float>(g), static_cast<float>(r)};
                    map->StoreNext(rgb);
                }
        map->AddRef();
        run.desc->colorMap = map;  // the descriptor's reference
    }
    PrepareImpl run;
};

TEST(ColorMap3D, EveryKindGoesThroughTheTable) {
    SwapRun swap;
    for (const auto& k : kAllKinds) {
        if (k.mono) continue;
        SCOPED_TRACE(k.name);
        ImgPtr img(MakeKind(k.kind, false, 5, 3));
        Fill(img.get(), Pattern);
        // The call below overwrites img, so the comparison needs a copy made beforehand.
        ImgPtr source(img->Clone());
        int shared = 0;
        ASSERT_EQ(swap.run.ColorMap3D(0, img.get(), shared, {0, 0, 5, 3}), img.get());
        // The tolerance is one step of an 8-bit channel, or two 16-bit steps for the other kinds.
        const float step = k.kind == Kind::k8 ? 1 / 255.f : 2 / 65535.f;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(At(img.get(), x, y).c[c], At(source.get(), x, y).c[2 - c], step);
    }
}

TEST(ColorMap3D, RectangleGivesACapsuleWithItsAlphaAndTheCallersImageStays) {
    SwapRun swap;
    ImgPtr img(MakeKind(Kind::kFloat, false, 8, 6));
    Fill(img.get(), Pattern);
    FillAlpha(img.get());
    int shared = 1;
    ImgPtr out(swap.run.ColorMap3D(0, img.get(), shared, {2, 1, 7, 4}));
    EXPECT_EQ(shared, 0);
    ASSERT_NE(out.get(), img.get());
    ASSERT_EQ(out->Wid(), 8);
    ASSERT_EQ(out->Hei(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // The rectangle is left, top, right, bottom, with the last two exclusive: {2, 1, 7, 4}
            // covers columns 2 to 6 and rows 1 to 3. Outside it, colour and alpha are 0.
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            EXPECT_EQ(AlphaAt(out.get(), x, y), inside ? AlphaAt(img.get(), x, y) : 0);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(At(out.get(), x, y).c[c], inside ? Pattern(x, y, 2 - c) : 0, 1e-6);
                EXPECT_EQ(At(img.get(), x, y).c[c], Pattern(x, y, c));
            }
        }
}

TEST(ColorMap3D, WithoutATableTheImagePasses) {
    PrepareImpl run(new FrameDesc());
    ImgPtr img(MakeKind(Kind::k16, false, 3, 2));
    int shared = 1;
    // The same pointer comes back and shared keeps its 1, so the caller still holds an image it
    // must not write to.
    EXPECT_EQ(run.ColorMap3D(1, img.get(), shared, {0, 0, 1, 1}), img.get());
    EXPECT_EQ(shared, 1);
}

TEST(ColorMap3D, PoolSizesGiveTheCallingThreadsResult) {
    SwapRun swap;
    ImgPtr source(MakeKind(Kind::k16, false, 9, 400));
    Fill(source.get(), Pattern);
    int shared = 1;
    ImgPtr alone(swap.run.ColorMap3D(1, source.get(), shared, {1, 0, 9, 400}));
    ParallelServer* saved = task_server;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        task_server = new ParallelServer(workers);  // pools live until the process ends
        // Has to be set again in each round: the call clears it when it returns a new image, and a
        // 0 would let the next run overwrite source.
        shared = 1;
        ImgPtr pooled(swap.run.ColorMap3D(1, source.get(), shared, {1, 0, 9, 400}));
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(At(pooled.get(), x, y).c[c], At(alone.get(), x, y).c[c]);
    }
    task_server = saved;
}

}  // namespace
