/*
 * Checks the resampling of PrepWarp against a slow reference worked out in the test. Warp lets a
 * ROIalyzer describe the geometry, then has PrepWarp build its output and run; Reference asks an
 * equal ROIalyzer for each source position and weights the taps itself. Other tests call the fetch
 * methods directly at the image edges, compare the integer kernels with a plain sum, and compare
 * runs with and without a worker pool. BuildTables has to come before a warp or a kernel fetch,
 * because the weights sit in global tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/preproc/PrepWarp.h"
#include "Mave/Main/preproc/ROIalyzer.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

struct Release {
    void operator()(ImgBuffer* b) const { b->Release(); }
};
using Held = std::unique_ptr<ImgBuffer, Release>;

// Takes the reference that Held gives back through Release; without it Held would drop one that
// was never taken.
Held Own(ImgBuffer* b) {
    b->AddRef();
    return Held(b);
}

// CheckCPUFeatures has to come first: the order of the int16 weights depends on the AVX2 bit it
// finds, and TableIndex later reads the same bit.
void BuildTables() {
    CheckCPUFeatures();
    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
}

enum Kind { k8, k16, kFloat };

// A smooth pattern with a hard edge (to make the kernels ring), and an alpha ramp when asked.
Held MakeSource(Kind kind, int w, int h, bool alpha) {
    Held b = Own(kind == kFloat ? MakeGenericFloatImgBuffer(w, h, 1, nullptr, 0)
                 : kind == k16  ? MakeGenericImgBuffer16(w, h, nullptr, 0)
                                : MakeGenericImgBuffer(w, h, nullptr, 0));
    if (alpha) b->SetAlphaMode(1);
    std::vector<FPixel> row(w);
    std::vector<unsigned char> a(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float edge = x < w / 2 ? 0.1f : 0.9f;
            row[x] = FPixel{{edge, 0.5f + 0.4f * std::sin(0.3f * x + 0.2f * y), (x + y) % 7 / 7.0f}};
            a[x] = static_cast<unsigned char>((x * 37 + y * 11) % 256);
        }
        b->SetPix(0, y, w, row.data());
        if (alpha) b->SetAlpha(0, y, w, a.data());
    }
    return b;
}

// A frame that zooms and rolls a little, so that every output pixel samples between source pixels.
FrameDesc Moving(int filter) {
    FrameDesc d;
    d.resolution = 1;
    // field66 chooses the filter in the order of kFilterNames: 0 bilinear, 1 Lanczos-2, 2
    // Lanczos-3, 3 Mitchell.
    d.field66 = filter;
    d.needsWarp = 1;
    d.fields[0].scale = 1.07;
    d.fields[0].rotation = 0.03;
    return d;
}

// The result keeps bare pointers to roi and src, so both must outlive it. keepSource is set
// because the tests go on using the source after a run.
PrepWarp MakeWarp(ROIalyzer& roi, ImgBuffer* src) {
    PrepWarp w{};
    w.roi = &roi;
    w.source = src;
    w.keepSource = 1;
    w.srcWid = src->Wid();
    w.srcHei = src->Hei();
    w.applyMode = roi.applyMode;
    w.filterKind = roi.filterKind;
    return w;
}

Held Warp(const FrameDesc& d, ImgBuffer* src, int parallel) {
    ROIalyzer roi(d, 0, src->Wid(), src->Hei(), 0);
    EXPECT_EQ(roi.NeedsROI(), 0);
    PrepWarp w = MakeWarp(roi, src);
    // BuildOutput must precede Run, which hands the finished image out and leaves output null, so
    // that the image has a single owner.
    w.BuildOutput();
    Held out = Own(w.Run(parallel));
    EXPECT_EQ(w.output, nullptr);
    roi.ReleaseMaps();
    return out;
}

// Row-major element k of a phase of an int16 table in the order the tables were built in.
int TableIndex(int k) { return (cpu_features & kCpuAvx2) ? k : (k & ~7) + ((k & 7) >> 1) + 4 * (k & 1); }

// Must map filters in the same way as KernelOf. Filter 0 has no table and would get Mitchell's,
// which is why Reference deals with bilinear before it comes here.
const short* Table16(int filter) {
    return filter == 1 ? lanc2_filter : filter == 2 ? lanc3_filter : mitch2_filter;
}
ResampleKernel KernelOf(int filter) {
    return filter == 1 ? kKernelLanczos2 : filter == 2 ? kKernelLanczos3 : kKernelMitchell;
}

struct Sample {
    float c[3];
    float alpha;  // 0 .. 255
    bool found;
};

// The plain reference: the pixel's source position from the ROIalyzer, edge-clamped taps of the
// footprint, 16-bit sums with the table's weights or float sums with the kernel's own normalised
// weights; bilinear as the blend of the four nearest pixels.
Sample Reference(const ROIalyzer& roi, const ImgBuffer* src, bool isFloat, int filter, int x, int y) {
    Sample out{{0, 0, 0}, 0, false};
    QvPoint s;
    if (!roi.WarpFinImgToSrcImg({double(x), double(y)}, &s)) return out;
    const int W = src->Wid(), H = src->Hei();
    auto pix = [&](int cx, int cy, float* v, float* a) {
        cx = std::max(0, std::min(W - 1, cx));
        cy = std::max(0, std::min(H - 1, cy));
        unsigned char alpha;
        src->GetAlpha(cx, cy, 1, &alpha);
        *a = alpha;
        if (isFloat) {
            FPixel p;
            src->GetPix(cx, cy, 1, &p);
            for (int c = 0; c < 3; ++c) v[c] = p.c[c];
        } else {
            Pixel p;
            src->GetPix(cx, cy, 1, &p);
            for (int c = 0; c < 3; ++c) v[c] = p.c[c];
        }
    };
    if (filter == 0) {
        const double fx = s.x - std::floor(s.x), fy = s.y - std::floor(s.y);
        const int x0 = int(std::floor(s.x)), y0 = int(std::floor(s.y));
        if (x0 < 0 || y0 < 0 || x0 + 1 >= W || y0 + 1 >= H) return out;  // interior pixels only
        double acc[4] = {0, 0, 0, 0};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                float v[3], a;
                pix(x0 + i, y0 + j, v, &a);
                const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
                for (int c = 0; c < 3; ++c) acc[c] += w * v[c];
                acc[3] += w * a;
            }
        for (int c = 0; c < 3; ++c) out.c[c] = float(acc[c]);
        out.alpha = float(acc[3]);
        out.found = true;
        return out;
    }
    const ResampleKernel kernel = KernelOf(filter);
    // A 6-tap kernel has 2 taps before the sample's own column and 3 after it, a 4-tap one 1 and
    // 2.
    const int taps = KernelTaps(kernel), before = taps == 6 ? 2 : 1;
    // Positions are rounded to 1/64 pixel to match the tables. For s.x = 4.26, X is 273: the low
    // six bits give phase 17, the rest column 4, and with 2 taps before it the footprint starts at
    // column 2. Mask and shift also hold below zero: -0.5 gives -32, which is column -1 and phase
    // 32.
    const int X = int(std::rint(64 * s.x)), Y = int(std::rint(64 * s.y));
    const int px = X & 63, py = Y & 63, left = (X >> 6) - before, top = (Y >> 6) - before;
    const short* w16 = Table16(filter) + (py * 64 + px) * KernelElements(kernel);
    double wx[6], wy[6], sx = 0, sy = 0;
    for (int t = 0; t < taps; ++t) {
        // Distances are in 1/64 pixel: phase 17 with 6 taps gives 145, 81, 17, 47, 111 and 175.
        wx[t] = KernelWeight(kernel, std::abs(64 * (t - before) - px));
        wy[t] = KernelWeight(kernel, std::abs(64 * (t - before) - py));
        sx += wx[t];
        sy += wy[t];
    }
    double acc[4] = {0, 0, 0, 0};
    long sum16[4] = {0, 0, 0, 0};
    for (int r = 0; r < taps; ++r)
        for (int c = 0; c < taps; ++c) {
            float v[3], a;
            pix(left + c, top + r, v, &a);
            // Dividing by sx and sy makes the weights add up to 1, so a flat area keeps its value
            // at every phase.
            const double w = wx[c] / sx * wy[r] / sy;
            // Without AVX2 each block of eight weights holds the even elements first, then the odd
            // ones: element 5 sits at 0 + 2 + 4 = 6 and element 10 at 8 + 1 = 9.
            const int wi = w16[TableIndex(r * taps + c)];
            for (int ch = 0; ch < 3; ++ch) {
                acc[ch] += w * v[ch];
                // Taking off 32768 moves 0..65535 into the signed 16-bit range; it is added back
                // after the sum has been scaled down.
                sum16[ch] += wi * (long(v[ch]) - 32768);
            }
            acc[3] += w * a;
            // Alpha times 257 spans the full 16 bits, so it can go through the same sum as a
            // fourth channel.
            sum16[3] += wi * (long(a) * 257 - 32768);
        }
    for (int ch = 0; ch < 4; ++ch) {
        // A weight of 1 is 16384 in the table, hence the shift by 14. The 16-bit sums are clamped
        // at both ends, the float colours only at 0, so a bright overshoot survives in them.
        const float v = isFloat ? float(std::max(0.0, acc[ch]))
                                : float(std::max(-32768L, std::min(32767L, sum16[ch] >> 14)) + 32768);
        (ch < 3 ? out.c[ch] : out.alpha) = v;
    }
    if (!isFloat)
        out.alpha /= 257;
    else
        out.alpha = float(std::min(255.0, std::max(0.0, acc[3])));
    out.found = true;
    return out;
}

const char* kFilterNames[] = {"bilinear", "lanczos-2", "lanczos-3", "mitchell"};

TEST(PrepWarp, MatchesThePlainReferenceWithEachFilter) {
    BuildTables();
    for (Kind kind : {k16, kFloat})
        for (int filter = 0; filter < 4; ++filter) {
            SCOPED_TRACE(::testing::Message()
                         << kFilterNames[filter] << (kind == kFloat ? " float" : " 16-bit"));
            Held src = MakeSource(kind, 48, 32, true);
            const FrameDesc d = Moving(filter);
            Held out = Warp(d, src.get(), 0);
            ROIalyzer roi(d, 0, 48, 32, 0);
            const bool isFloat = kind == kFloat;
            int compared = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 48; ++x) {
                    const Sample ref = Reference(roi, src.get(), isFloat, filter, x, y);
                    if (!ref.found) continue;
                    ++compared;
                    unsigned char a;
                    out->GetAlpha(x, y, 1, &a);
                    if (isFloat) {
                        FPixel p;
                        out->GetPix(x, y, 1, &p);
                        for (int c = 0; c < 3; ++c) ASSERT_NEAR(p.c[c], ref.c[c], 1e-5) << x << "," << y;
                        ASSERT_NEAR(a, ref.alpha, 1.0) << x << "," << y;
                    } else {
                        Pixel p;
                        out->GetPix(x, y, 1, &p);
                        // Bilinear rounds a single-precision blend; the kernels are exact integer sums.
                        const double tol = filter == 0 ? 1.0 : 0.0;
                        for (int c = 0; c < 3; ++c) ASSERT_NEAR(p.c[c], ref.c[c], tol) << x << "," << y;
                        ASSERT_NEAR(a, filter == 0 ? ref.alpha : std::floor(ref.alpha), 1.0) << x << "," << y;
                    }
                }
            // Pixels the reference cannot place are skipped, so more than 768 must have been
            // compared; otherwise a reference that finds nothing would pass.
            EXPECT_GT(compared, 48 * 32 / 2);
            roi.ReleaseMaps();
        }
}

TEST(PrepWarp, PairedMultiplyAgreesWithTheAvx2Order) {
    if (!(cpu_features & kCpuAvx2)) CheckCPUFeatures();
    const int phases = kKernelPhases * kKernelPhases;
    for (ResampleKernel kernel : {kKernelLanczos2, kKernelLanczos3}) {
        const int e = KernelElements(kernel);
        std::vector<short> rowMajor(phases * e), paired(phases * e);
        std::vector<float> floats(phases * e);
        FillKernelTables(kernel, true, rowMajor.data(), floats.data());
        FillKernelTables(kernel, false, paired.data(), floats.data());
        // A 6 x 6 footprint has 36 taps, but the paired order moves element 35 to 32 + 1 + 4 = 37,
        // so the tables need room beyond 36 and the tap array runs to 40.
        Pixel taps[40] = {};
        for (int k = 0; k < 40; ++k)
            for (int lane = 0; lane < 4; ++lane)
                taps[k].c[lane] = static_cast<uint16_t>((k * 9973 + lane * 31337) % 65536);
        // A phase is 64 * vertical + horizontal, so 64 * 17 + 40 is vertical phase 17 and
        // horizontal phase 40. The others probe the first row of phases and the very last one.
        for (int phase : {0, 1, 63, 64 * 17 + 40, phases - 1}) {
            long want[4] = {0, 0, 0, 0};
            for (int k = 0; k < e; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    want[lane] += rowMajor[phase * e + k] * (long(taps[k].c[lane]) - 32768);
            const Pixel got = LancMultPairs(taps, &paired[phase * e], e);
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(got.c[lane], std::max(-32768L, std::min(32767L, want[lane] >> 14)) + 32768)
                    << phase;
            // Runs only where the CPU has AVX2, since its instructions would fault elsewhere.
            if (cpu_features & kCpuAvx2) {
                const Pixel avx = LancMult_AVX2(taps, &rowMajor[phase * e], e);
                for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(avx.c[lane], got.c[lane]) << phase;
            }
        }
    }
}

// A 4 x 3 16-bit source whose red channel is 1000 * (column + 1) and green 1000 * (row + 1).
Held Columns() {
    Held b = Own(MakeGenericImgBuffer16(4, 3, nullptr, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const Pixel p{{uint16_t(1000 * (x + 1)), uint16_t(1000 * (y + 1)), 0, 0}};
            b->SetPix(x, y, 1, &p);
        }
    return b;
}

TEST(PrepWarp, FetchEdges) {
    BuildTables();
    Held src = Columns();
    FrameDesc d;
    d.resolution = 1;
    ROIalyzer roi(d, 0, 4, 3, 0);
    PrepWarp w = MakeWarp(roi, src.get());
    // No expected sample has the value 7, so the background cannot be mistaken for a source pixel.
    w.background = Pixel{{7, 7, 7, 0}};
    // Bilinear at (1.25, 0.5) gives red 0.75 * 2000 + 0.25 * 3000 = 2250 and green (1000 + 2000) /
    // 2 = 1500. Lanczos-2 at x = -1.9 rounds to -122 / 64, column -2, and still reads the clamped
    // edge; -2.1 rounds to -134 / 64, column -3, and gives the background.
    const struct {
        const char* name;
        int filter;
        double x, y;
        int red, green;  // -1: background
    } kCases[] = {
        {"bilinear above the first row", 0, 1, -0.5, 2000, 1000},
        {"bilinear beyond it", 0, 1, -1.5, -1, -1},
        {"bilinear below the last row", 0, 1, 2.5, 2000, 3000},
        {"bilinear at the height", 0, 1, 3.0, -1, -1},
        {"bilinear between", 0, 1.25, 0.5, 2250, 1500},
        {"lanczos-2 clamped at x -1.9", 1, -1.9, 1, 1000, 2000},
        {"lanczos-2 background at x -2.1", 1, -2.1, 1, -1, -1},
        {"lanczos-3 at ix = width + 1 samples", 2, 5, 1, 4000, 2000},
        {"lanczos-3 at ix = width + 2 is background", 2, 6, 1, -1, -1},
        {"lanczos-2 on a pixel centre", 1, 2, 1, 3000, 2000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Pixel p;
        if (c.filter == 0)
            w.BiFetch(c.x, c.y, &p);
        else if (c.filter == 1)
            w.Lanc2Fetch(c.x, c.y, &p);
        else
            w.Lanc3Fetch(c.x, c.y, &p);
        EXPECT_EQ(p.c[0], c.red < 0 ? 7 : c.red);
        EXPECT_EQ(p.c[1], c.green < 0 ? 7 : c.green);
        // Columns writes 0 as the fourth element, yet the sample is opaque: a source without alpha
        // counts as 65535.
        if (c.red >= 0) {
            EXPECT_EQ(p.c[3], 65535);
        }
    }
}

TEST(PrepWarp, OvershootIsClampedAndMasksWithoutAlpha) {
    BuildTables();
    // A step from dark to bright at column 4 rings on both sides with Lanczos-3.
    Held src16 = Own(MakeGenericImgBuffer16(10, 8, nullptr, 0));
    Held srcF = Own(MakeGenericFloatImgBuffer(10, 8, 1, nullptr, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool bright = x >= 4;
            const Pixel p{{uint16_t(bright ? 65535 : 0), 0, 0, 0}};
            const FPixel f{{bright ? 2.0f : 0.0f, 0, 0}};
            src16->SetPix(x, y, 1, &p);
            srcF->SetPix(x, y, 1, &f);
        }
    FrameDesc d;
    d.resolution = 1;
    ROIalyzer roi(d, 0, 10, 8, 0);
    PrepWarp w16 = MakeWarp(roi, src16.get());
    PrepWarp wF = MakeWarp(roi, srcF.get());
    Pixel p;
    w16.Lanc3Fetch(4.25, 4.0, &p);
    EXPECT_EQ(p.c[0], 65535);  // the overshoot is clamped
    w16.Lanc3Fetch(2.75, 4.0, &p);
    EXPECT_EQ(p.c[0], 0);  // and so is the undershoot
    FPixel f;
    // 9 is a marker that shows whether a fetch wrote the mask at all.
    unsigned char mask = 9;
    wF.Lanc3Fetch(4.25, 4.0, &f, &mask);
    EXPECT_GT(f.c[0], 2.0f);  // no upper clamp for floats
    EXPECT_EQ(mask, 255);     // kernels write an opaque mask without alpha
    wF.Lanc3Fetch(2.75, 4.0, &f, &mask);
    EXPECT_EQ(f.c[0], 0.0f);  // clamped at 0
    mask = 9;
    wF.BiFetch(3.5, 4.0, &f, &mask);
    EXPECT_EQ(mask, 9);  // bilinear leaves it
    EXPECT_FLOAT_EQ(f.c[0], 1.0f);
}

TEST(PrepWarp, OutputRegionAndCapsule) {
    BuildTables();
    Held src = MakeSource(k8, 64, 36, false);
    FrameDesc d = Moving(1);
    {
        Held whole = Warp(d, src.get(), 0);
        EXPECT_EQ(whole->Rider(), nullptr);  // the whole image is not wrapped
        EXPECT_EQ(whole->HasAlpha(), 1);     // the frame asks for alpha
    }
    // The first two values shift the centre in half frame sizes, the last two are the size. The
    // centre is 32 + 0.5 * 32 = 48 and the width 0.25 * 64 = 16, giving columns 40 to 56; the rows
    // run from 18 - 9 to 18 + 9.
    d.roi = {0.5, 0, 0.25, 0.5};
    Held part = Warp(d, src.get(), 0);
    ASSERT_NE(part->Rider(), nullptr);
    QvRect r;
    part->GetROI(r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.right, 56);
    EXPECT_EQ(r.bottom, 27);
    EXPECT_EQ(part->Wid(), 64);
    EXPECT_EQ(part->Hei(), 36);
}

TEST(PrepWarp, SameResultWithoutPoolAndWithOneOrManyWorkers) {
    BuildTables();
    for (Kind kind : {k8, k16, kFloat})
        for (int filter = 0; filter < 4; ++filter) {
            SCOPED_TRACE(::testing::Message() << kFilterNames[filter] << " kind " << kind);
            Held src = MakeSource(kind, 96, 70, true);
            FrameDesc d = Moving(filter);
            // An off-centre region inside the frame, so that the pooled runs must also get the
            // region's own origin right.
            d.roi = {0.1, -0.05, 0.8, 0.9};
            Held serial = Warp(d, src.get(), 0);
            QvRect r;
            serial->GetROI(r);
            const int w = r.right - r.left;
            ForEachPool([&](PoolKind pool) {
                SCOPED_TRACE(PoolName(pool));
                Held run = Warp(d, src.get(), 1);
                std::vector<FPixel> a(w), b(w);
                std::vector<unsigned char> aa(w), ba(w);
                for (int y = r.top; y < r.bottom; ++y) {
                    serial->GetPix(r.left, y, w, a.data());
                    run->GetPix(r.left, y, w, b.data());
                    serial->GetAlpha(r.left, y, w, aa.data());
                    run->GetAlpha(r.left, y, w, ba.data());
                    // Compared byte for byte: sharing the work among threads must not alter even
                    // the last bit of a float. A failed ASSERT leaves only this lambda, not the
                    // test.
                    ASSERT_EQ(memcmp(a.data(), b.data(), w * sizeof(FPixel)), 0) << y;
                    ASSERT_EQ(aa, ba) << y;
                }
            });
        }
}

TEST(PrepWarp, ApplyVariantRestoresTheCameraImage) {
    BuildTables();
    // Pad a frame, then put it back: the inner part returns exactly with bilinear at pixel centres.
    Held src = MakeSource(k16, 40, 30, false);
    FrameDesc normal;
    normal.resolution = 1;
    // The fractions apply to each side: 40 * 1.2 = 48 columns and 30 * 1.4 = 42 rows.
    normal.padding = {0.1, 0.2, 0.1, 0.2};
    normal.sourceAspect = 4.0 / 3.0;
    // This comes to 48 / 42, the shape of the padded image, so pixels stay square and the picture
    // is not stretched.
    normal.outputAspect = 4.0 / 3.0 * 48 / 40 * 30 / 42;
    normal.field66 = 0;
    Held padded = Warp(normal, src.get(), 0);
    ASSERT_EQ(padded->Wid(), 48);
    ASSERT_EQ(padded->Hei(), 42);
    FrameDesc apply(normal);
    apply.pipelineOrder = 1;
    // The padded image is now the source, so the two aspects change places, while the padding
    // fractions still refer to the unpadded size.
    apply.sourceAspect = normal.outputAspect;
    apply.outputAspect = normal.sourceAspect;
    Held back = Warp(apply, padded.get(), 0);
    ASSERT_EQ(back->Wid(), 40);
    ASSERT_EQ(back->Hei(), 30);
    std::vector<Pixel> a(40), b(40);
    for (int y = 0; y < 30; ++y) {
        src->GetPix(0, y, 40, a.data());
        back->GetPix(0, y, 40, b.data());
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(a[x].c[c], b[x].c[c], 1) << x << "," << y;
    }
}

}  // namespace
