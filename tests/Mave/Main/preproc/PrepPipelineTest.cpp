/*
 * Runs whole preparations through ShotPrepare and compares the pixels with the source, with a
 * clone taken beforehand or with values worked out in the test. Most tests begin with Plain, a
 * descriptor that asks for no stage, and switch on just the settings under test. A third argument
 * of 1 to ShotPrepare leaves the source with the test, while 0 hands it over. Prepare wraps the
 * common case and returns null when the source itself came back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/FieldBuffer.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/ShotPrepare.h"
#include "tests/Mave/Main/preproc/StageImages.h"

namespace {

// A plain progressive frame at full resolution that needs no preparation.
FrameDesc* Plain(int sampleType = kSample8) {
    auto* d = new FrameDesc;
    d->resolution = 1;
    d->sourceAspect = d->outputAspect = 16.0 / 9.0;
    // Equal read and output types mean no type change; a test that wants one overwrites
    // outputSampleType alone.
    d->readSampleType = d->outputSampleType = sampleType;
    return d;
}

using Tweak = void (*)(FrameDesc&);

// The frame prepared under d changed by tweak, the source kept.
ImgPtr Prepare(ImgBuffer* source, Tweak tweak, int options = 0, int parallel = 0) {
    FrameDesc* d = Plain(PixelType(source));
    tweak(*d);
    PrepareImpl run(d);
    ImgBuffer* out = run.ShotPrepare(parallel, source, 1, options);
    EXPECT_EQ(run.roi, nullptr);
    // The caller's ImgPtr still owns the source, so a second owner for the same pointer would
    // release it twice. Null therefore tells the tests that no new image was made.
    return ImgPtr(out == source ? nullptr : out);
}

// Compares colour exactly and leaves alpha to the caller. A failed ASSERT leaves this helper, not
// the test that called it, so the caller runs on.
void ExpectSame(const ImgBuffer* a, const ImgBuffer* b) {
    ASSERT_EQ(a->Wid(), b->Wid());
    ASSERT_EQ(a->Hei(), b->Hei());
    for (int y = 0; y < a->Hei(); ++y)
        for (int x = 0; x < a->Wid(); ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(a, x, y).c[c], At(b, x, y).c[c]) << x << "," << y;
}

TEST(PrepPipeline, NeutralSettingsHandTheFrameBackAndAnyStageMakesANewOne) {
    // Only exactly neutral values count as no work: a full turn of hue, a saturation off by 1e-12
    // and a NaN exposure each still produce a new image.
    const struct {
        const char* name;
        Tweak tweak;
        bool changes;
    } cases[] = {
        {"neutral", [](FrameDesc&) {}, false},
        {"hue 360", [](FrameDesc& d) { d.hue = 360; }, true},
        {"saturation near 1", [](FrameDesc& d) { d.colour = 1 + 1e-12; }, true},
        {"NaN exposure", [](FrameDesc& d) { d.exposure = NAN; }, true},
        {"16-bit result", [](FrameDesc& d) { d.outputSampleType = kSample16; }, true},
        {"invert", [](FrameDesc& d) { d.invert = 1; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImgPtr source(MakeKind(Kind::k8, false, 16, 9));
        Fill(source.get(), Pattern);
        ImgPtr copy(source->Clone());
        ImgPtr out = Prepare(source.get(), c.tweak);
        EXPECT_EQ(out != nullptr, c.changes);
        ExpectSame(source.get(), copy.get());
    }
}

TEST(PrepPipeline, InvertAndTypeChangeOnTheCallersFrame) {
    ImgPtr source(MakeKind(Kind::k8, false, 16, 9));
    Fill(source.get(), Pattern);
    ImgPtr out = Prepare(source.get(), [](FrameDesc& d) {
        d.invert = 1;
        d.outputSampleType = kSampleFloat;
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(PixelType(out.get()), 3);
    EXPECT_FLOAT_EQ(At(out.get(), 3, 2).c[0], 1 - Pattern(3, 2, 0));
    // PrepareImpl::Invert works in place, so it must have been given a new image here and not the
    // caller's frame.
    EXPECT_FLOAT_EQ(At(source.get(), 3, 2).c[0], Pattern(3, 2, 0));
}

TEST(PrepPipeline, StopAfterColourFixAndQuickMode) {
    const Tweak tweak = [](FrameDesc& d) {
        d.exposure = 1;
        d.invert = 1;
        d.outputSampleType = kSample16;
    };
    ImgPtr source(MakeKind(Kind::k8, false, 16, 9));
    Fill(source.get(), [](int, int, int) { return 0.25f; });
    ImgPtr stopped = Prepare(source.get(), tweak, kPrepStopAfterColor);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(PixelType(stopped.get()), 0);  // no type change, no inversion
    EXPECT_GT(At(stopped.get(), 0, 0).c[1], 0.3f);
    ImgPtr quick = Prepare(source.get(), tweak, kPrepQuick);
    ASSERT_TRUE(quick);
    EXPECT_EQ(PixelType(quick.get()), 1);  // the type still changes, nothing else
    // Equality holds because an 8-bit v becomes 257 * v in 16 bits, and 257 * v / 65535 is v /
    // 255.
    EXPECT_FLOAT_EQ(At(quick.get(), 0, 0).c[1], At(source.get(), 0, 0).c[1]);
}

// Source row that frame row y of a prepared field shows.
int FieldRow(int y, int parity) { return parity + 2 * (y - parity >= 2 ? (y - parity) / 2 : 0); }

// With 9 source rows, FieldRow gives 0, 0, 2, 2, 4, 4, 6, 6 for parity 0 and 1, 1, 1, 3, 3, 5, 5,
// 7 for parity 1, so source row 8 appears in neither.
TEST(PrepPipeline, SingleFieldModesOnAnOddHeight) {
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        const int parity = mode - 3;
        ImgPtr source(MakeKind(Kind::k16, false, 16, 9));
        Fill(source.get(), Pattern);
        ImgPtr out = Prepare(source.get(), [](FrameDesc&) {});
        EXPECT_FALSE(out);
        // Built by hand because a Tweak is a plain function pointer, and a lambda that captures
        // mode cannot convert to one.
        FrameDesc* d = Plain(kSample16);
        d->interlaceMode = mode;
        PrepareImpl run(d);
        out.reset(run.ShotPrepare(0, source.get(), 1, 0));
        auto* field = dynamic_cast<FieldBuffer*>(out.get());
        ASSERT_TRUE(field);
        EXPECT_EQ(field->Hei(), 8);  // (9 - 1) / 2 field rows shown twice
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; x += 5)
                EXPECT_EQ(At(out.get(), x, y).c[2], At(source.get(), x, FieldRow(y, parity)).c[2]) << y;
    }
}

TEST(PrepPipeline, BothFieldModesRejoinTheFrame) {
    for (int mode : {1, 2})
        for (Kind k : {Kind::k8, Kind::kHalf}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " kind " << static_cast<int>(k));
            // A raw pointer, since ShotPrepare takes this frame over. The clone has to be made
            // before that call, as nothing may read source afterwards.
            ImgBuffer* source = MakeKind(k, false, 16, 10);
            Fill(source, Pattern);
            FillAlpha(source);
            ImgPtr copy(source->Clone());
            FrameDesc* d = Plain(PixelType(source));
            d->interlaceMode = mode;
            PrepareImpl run(d);
            ImgPtr out(run.ShotPrepare(0, source, 0, 0));  // the frame is handed over and freed
            EXPECT_EQ(PixelType(out.get()), PixelType(copy.get()));
            ExpectSame(out.get(), copy.get());
            EXPECT_EQ(AlphaAt(out.get(), 7, 5), AlphaAt(copy.get(), 7, 5));
        }
}

TEST(PrepPipeline, DecimationHalvesOnceForTwoAndTwiceForFourOrMore) {
    const struct { int resolution, width; } cases[] = {{2, 16}, {3, 16}, {4, 8}, {5, 8}, {8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        ImgPtr source(MakeKind(Kind::k16, false, 32, 18));
        Fill(source.get(), Pattern);
        FrameDesc* d = Plain(kSample16);
        d->resolution = c.resolution;
        PrepareImpl run(d);
        ImgPtr out(run.ShotPrepare(0, source.get(), 1, 0));
        ASSERT_EQ(out->Wid(), c.width);
        if (c.width != 16) continue;
        Pixel quad[4], got;
        // Output pixel (1, 2) comes from source columns 2 and 3 of rows 4 and 5.
        source->GetPix(2, 4, 2, quad);
        source->GetPix(2, 5, 2, quad + 2);
        out->GetPix(1, 2, 1, &got);
        // Each row pair is halved first, then the two results, dropping the remainder every time:
        // 0, 1 over 1, 2 gives 0 and 1, then 0, where a single sum would give 4 / 4 = 1.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(got.c[ch],
                      (((quad[0].c[ch] + quad[1].c[ch]) / 2 + (quad[2].c[ch] + quad[3].c[ch]) / 2) / 2));
    }
}

TEST(PrepPipeline, HighPassSaturatesSixteenBitDifferences) {
    // A lone pixel against a wide blur of its opposite: the difference passes the 16-bit range.
    for (float ground : {0.0f, 1.0f}) {
        SCOPED_TRACE(ground);
        ImgPtr img(MakeKind(Kind::k16, false, 31, 31));
        Fill(img.get(), [&](int x, int y, int) { return x == 15 && y == 15 ? 1 - ground : ground; });
        int shared = 0;
        EXPECT_EQ(PrepareImpl::HighPass(img.get(), shared, 3, 1, {0, 0, 31, 31}), img.get());
        Pixel centre, corner;
        img->GetPix(15, 15, 1, &centre);
        img->GetPix(0, 0, 1, &corner);
        // Flat ground maps to about 32768, so a bright pixel on black would land far above 65535
        // and a dark one on white far below 0. Both must stop at the end of the range, as wrapping
        // round would give some other grey.
        EXPECT_EQ(centre.c[0], ground == 0 ? 65535 : 0);
        EXPECT_NEAR(corner.c[0], 32768, 64);  // flat ground: no difference but rounding
    }
}

TEST(PrepPipeline, PaddingAddedFiltersFirstIsCutAwayWarpFirst) {
    ImgPtr source(MakeKind(Kind::k8, false, 40, 20));
    Fill(source.get(), Pattern);
    const Tweak pad = [](FrameDesc& d) { d.padding = {0.1, 0.05, 0.1, 0.05}; };
    ImgPtr padded = Prepare(source.get(), pad);
    ASSERT_TRUE(padded);
    // The padding is a fraction of the unpadded size on each side: 40 + 2 * 4 = 48 and 20 + 2 * 1
    // = 22.
    ASSERT_EQ(padded->Wid(), 48);
    ASSERT_EQ(padded->Hei(), 22);
    EXPECT_EQ(At(padded.get(), 0, 0).c[0], 0);
    EXPECT_EQ(At(padded.get(), 4 + 7, 1 + 3).c[0], Pattern(7, 3, 0));
    // The same fractions still refer to the size without the border: 48 / 1.2 = 40 and 22 / 1.1 =
    // 20.
    ImgPtr back = Prepare(padded.get(), [](FrameDesc& d) {
        d.padding = {0.1, 0.05, 0.1, 0.05};
        d.pipelineOrder = 1;
    });
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->Rider());  // a plain image of the cut-out size
    ExpectSame(back.get(), source.get());
}

TEST(PrepPipeline, WarpWithoutLensOrMotionKeepsThePixelsInEitherOrder) {
    CheckCPUFeatures();  // the start-up's kernel tables
    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
    const Tweak orders[] = {[](FrameDesc& d) { d.needsWarp = 1; },
                            [](FrameDesc& d) {
                                d.needsWarp = 1;
                                d.pipelineOrder = 1;
                            }};
    for (Tweak order : orders) {
        ImgPtr source(MakeKind(Kind::k16, false, 16, 9));
        Fill(source.get(), Pattern);
        ImgPtr out = Prepare(source.get(), order);
        ASSERT_TRUE(out);
        ExpectSame(out.get(), source.get());
    }
}

TEST(PrepPipeline, RegionOutsideTheFrameGivesAnEmptyFrame) {
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        ImgPtr source(MakeKind(Kind::k16, false, 16, 9));
        Fill(source.get(), Pattern);
        FrameDesc* d = Plain(kSample16);
        // The first two values move the region's centre in half frame sizes, the last two are its
        // size. On 16 columns the centre is 8 + 2 * 8 = 24 and the region spans 20 to 28, past the
        // right edge.
        d->roi = {2.0, 0, 0.5, 0.5};
        d->pipelineOrder = order;
        d->invert = 1;
        PrepareImpl run(d);
        ImgPtr out(run.ShotPrepare(0, source.get(), 1, 0));
        EXPECT_EQ(run.roi, nullptr);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Wid(), 16);
        EXPECT_EQ(out->Hei(), 9);
        EXPECT_FALSE(out->Rider());
        // Inversion is switched on, yet the pixel stays 0: the stage does not reach the empty
        // frame, or this would read 1.
        EXPECT_EQ(At(out.get(), 3, 3).c[1], 0);
    }
}

TEST(PrepPipeline, PooledStagesMatchTheCallingThread) {
    const Tweak tweak = [](FrameDesc& d) {
        d.denoise = 0.5;
        d.levels[0] = 0.1;
        d.hue = 30;
        d.blur = 1.5;
    };
    ImgPtr source(MakeKind(Kind::kFloat, false, 24, 40));
    Fill(source.get(), Pattern);
    ImgPtr alone = Prepare(source.get(), tweak);
    ParallelServer* saved = task_server;
    task_server = new ParallelServer(4);  // pools live until the process ends
    ImgPtr pooled = Prepare(source.get(), tweak, 0, 1);
    // Restored before the ASSERT, because a failed one returns at once and would leave the test's
    // pool installed for later tests.
    task_server = saved;
    ASSERT_TRUE(alone && pooled);
    ExpectSame(pooled.get(), alone.get());
}

}  // namespace
