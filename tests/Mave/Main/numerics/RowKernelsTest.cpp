/*
 * Compares the vectorised row kernels, and the component arrays they read, with plain scalar loops
 * or hand-worked values. Most comparisons are exact, so the scalar loops must keep the same
 * operation order and the same float or double precision as the kernels. Row lengths are chosen to
 * leave tails after whole vectors, and edge inputs exercise clamping, wrapping and saturation.
 * Input comes from fixed seeds, so a failure repeats. AVX2 kernels run after a check of the
 * processor's features, since calling them without support would crash the test program.
 */
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/numerics/DeNoizeLine.h"
#include "Mave/Main/numerics/GulpVec.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/numerics/ZFOM4Guts.h"

namespace {

// CheckCPUFeatures has to run first, because the flags are read straight after it.
bool HasAvx2() {
    CheckCPUFeatures();
    return (cpu_features & kCpuAvx2) != 0;
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, ahead
// of the first AVX2 call.
#define REQUIRE_AVX2() \
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2"

std::vector<Pixel> RandomPixels(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<Pixel> p(n);
    // Keeping the low 16 bits of each draw covers the whole range of a lane, including values
    // above 32767 that signed arithmetic would mishandle.
    for (Pixel& x : p)
        for (uint16_t& l : x.c) l = static_cast<uint16_t>(gen());
    return p;
}

std::vector<float> RandomFloats(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-2, 2);
    std::vector<float> v(n);
    for (float& x : v) x = u(gen);
    return v;
}

bool SamePixels(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0;
}

// The plain loop of hexascladd.
void HexaPlain(Pixel* dst, unsigned short scale, const Pixel* src, int n, int shift) {
    for (int i = 0; i < n; ++i) {
        // A positive shift moves the picture right, since pixel i reads from i − shift. Reads
        // beyond either end repeat the edge pixel.
        int j = i - shift;
        j = j < 0 ? 0 : j > n - 1 ? n - 1 : j;
        // The high half of the 32-bit product is added, and the sum wraps modulo 65536 instead of
        // saturating.
        for (int l = 0; l < 4; ++l)
            dst[i].c[l] = static_cast<uint16_t>(dst[i].c[l] + ((uint32_t(scale) * src[j].c[l]) >> 16));
    }
}

TEST(RowKernels, HexascladdShiftsAndClamps) {
    // scale 65535 adds src − 1 for src > 0; a row of 5 with distinct sources.
    std::vector<Pixel> src(5), dst(5);
    for (int i = 0; i < 5; ++i) src[i] = {{uint16_t(1001 + 100 * i), 0, 0, 0}};
    hexascladd_AVX(dst.data(), 65535, src.data(), 5, 2);
    // With shift 2, pixels 0 to 2 all read source 0, and pixel 3 reads source 1: (65535·1101) >>
    // 16 = 1100.
    const int right[] = {1000, 1000, 1000, 1100, 1200};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i].c[0], right[i]);
    dst.assign(5, Pixel{});
    hexascladd_AVX(dst.data(), 65535, src.data(), 5, -2);
    const int left[] = {1200, 1300, 1400, 1400, 1400};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i].c[0], left[i]);

    // A lane of 65535 receiving (65535·2) >> 16 = 1 wraps to 0.
    Pixel full = {{65535, 65535, 65535, 65535}}, two = {{2, 2, 1, 65535}};
    hexascladd_AVX(&full, 65535, &two, 1, 0);
    EXPECT_EQ(full.c[0], 0);
    // Here (65535·1) >> 16 is 0, so the lane keeps its value. In the next lane 65534 is added, and
    // 65535 + 65534 wraps to 65533.
    EXPECT_EQ(full.c[2], 65535);
    EXPECT_EQ(full.c[3], 65533);

    for (int n : {1, 2, 3, 7, 8, 33})
        for (int shift : {-40, -n, -3, -1, 0, 1, 2, 5, n, 41}) {
            SCOPED_TRACE(testing::Message() << n << " shift " << shift);
            const std::vector<Pixel> s = RandomPixels(n, n), d0 = RandomPixels(n, 7 * n + shift + 50);
            std::vector<Pixel> plain = d0, avx = d0;
            HexaPlain(plain.data(), 40000, s.data(), n, shift);
            hexascladd_AVX(avx.data(), 40000, const_cast<Pixel*>(s.data()), n, shift);
            EXPECT_TRUE(SamePixels(avx, plain));
            // Skipping just this part keeps the AVX comparison running on processors without AVX2.
            if (!HasAvx2()) continue;
            std::vector<Pixel> avx2 = d0;
            hexascladd_AVX2(avx2.data(), 40000, const_cast<Pixel*>(s.data()), n, shift);
            EXPECT_TRUE(SamePixels(avx2, avx));
        }
}

TEST(RowKernels, FloatRowsMatchPlainLoops) {
    for (int n : {0, 1, 7, 8, 9, 30}) {
        SCOPED_TRACE(n);
        const std::vector<float> a = RandomFloats(n, 1), b = RandomFloats(n, 2), d0 = RandomFloats(n, 3);
        // d and e carry over from one kernel to the next, so each step starts from the previous
        // result and relies on the two being equal so far.
        std::vector<float> d = d0, e = d0;
        floatscladd(d.data(), 0.3f, a.data(), n);
        for (int i = 0; i < n; ++i) e[i] = 0.3f * a[i] + e[i];
        EXPECT_EQ(d, e);
        floataddscladd(d.data(), -1.7f, a.data(), b.data(), n);
        for (int i = 0; i < n; ++i) e[i] = -1.7f * (a[i] + b[i]) + e[i];
        EXPECT_EQ(d, e);
        floataddscl(d.data(), 2.1f, a.data(), b.data(), n);
        for (int i = 0; i < n; ++i) e[i] = (a[i] + b[i]) * 2.1f;
        EXPECT_EQ(d, e);
        std::vector<float> src = a;
        floatbiasdiff(d.data(), src.data(), n);
        // The subtraction comes before the bias; adding 0.5 first could round differently.
        for (int i = 0; i < n; ++i) e[i] = e[i] - a[i] + 0.5f;
        EXPECT_EQ(d, e);
        std::vector<float> same = a;
        floatbiasdiff(same.data(), src.data(), n);
        for (float v : same) EXPECT_EQ(v, 0.5f);
    }
    // FPixel rows with a shift: as the plain clamped loop.
    const int n = 6;
    std::vector<FPixel> src(n), dst(n), plain(n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            src[i].c[c] = float(10 * i + c), dst[i].c[c] = plain[i].c[c] = 0.25f * (i + c);
    // The shift counts pixels, not floats: with 4, pixels 0 to 4 read source 0 and pixel 5 reads
    // source 1. The values are multiples of 0.25, so the sums are exact.
    floatscladd(dst.data(), 1.5f, src.data(), n, 4);
    for (int i = 0; i < n; ++i) {
        const int j = std::max(0, std::min(n - 1, i - 4));
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[i].c[c], plain[i].c[c] + 1.5f * src[j].c[c]);
    }
}

TEST(RowKernels, SixteenBitAndIntegerRows) {
    REQUIRE_AVX2();
    const struct {
        // The result is d − s + 32768 clamped to 16 bits: 10 − 20 gives 32758, while 40000 − 1
        // would give 72767 and stops at 65535.
        unsigned short d, s, out;
    } kCases[] = {{10, 20, 32758}, {0, 65535, 0}, {65535, 0, 65535}, {40000, 1, 65535}, {5, 5, 32768}};
    // 37 is two vectors of 16 plus a tail of 5, and the five cases shift lanes from one vector to
    // the next.
    std::vector<unsigned short> d(37), s(37), want(37);
    for (int i = 0; i < 37; ++i) {
        const auto& c = kCases[i % 5];
        d[i] = c.d, s[i] = c.s, want[i] = c.out;
    }
    hexadiffu_AVX2(d.data(), s.data(), 37);
    EXPECT_EQ(d, want);

    std::vector<int> a = {2147483647, -5, 7, 1, 2, 3, 4, 5, 6, 7, 8}, b = {1, 5, -9, 1, 1, 1, 1, 1, 1, 1, 1};
    vintadd_AVX2(a.data(), b.data(), 11);
    // Integer addition wraps, so the largest int plus 1 becomes the smallest. It is written as a
    // subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(a[0], -2147483647 - 1);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[10], 9);
}

TEST(RowKernels, MakeGrayWithoutOverflow) {
    std::vector<Pixel> p = RandomPixels(11, 4);
    // The weighted sum is 4·65535 = 262140, which needs more than 16 bits before the shift brings
    // it back to 65535.
    p[0] = {{65535, 65535, 65535, 1}};
    p[1] = {{1, 2, 2, 0}};
    std::vector<unsigned short> g(11);
    MakeGray(p.data(), g.data(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(g[i], (uint32_t(p[i].c[0]) + 2u * p[i].c[1] + p[i].c[2]) >> 2);
    EXPECT_EQ(g[0], 65535);
    EXPECT_EQ(g[1], 1);
}

TEST(RowKernels, LancMultWeightsAndSaturation) {
    REQUIRE_AVX2();
    std::vector<Pixel> px = RandomPixels(16, 9);
    std::vector<short> w(16, 0);
    // Weights are fixed point with 14 fraction bits, so 16384 stands for 1.0 and the first pixel
    // must come back unchanged.
    w[0] = 16384;
    Pixel r = LancMult_AVX2(px.data(), w.data(), 16);
    EXPECT_EQ(memcmp(&r, &px[0], sizeof r), 0);

    const Pixel grey = {{1234, 40000, 65535, 0}};
    std::vector<Pixel> flat(16, grey);
    // The six weights add up to 16384, so a flat colour is reproduced exactly. The zeros after
    // them matter because the kernel also reads weights 6 and 7.
    const short spread[] = {-1000, 3000, 6192, 6192, 3000, -1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    r = LancMult_AVX2(flat.data(), const_cast<short*>(spread), 6);  // n rounded up to 8
    EXPECT_EQ(memcmp(&r, &grey, sizeof r), 0);

    const Pixel ends = {{65535, 0, 65535, 0}};
    std::vector<Pixel> hot(8, ends);
    // The weights total about 2.44, which pushes both extremes out of range: 32767·40000 >> 14 is
    // 79997 and must saturate.
    std::vector<short> over = {20000, 20000, 0, 0, 0, 0, 0, 0};
    r = LancMult_AVX2(hot.data(), over.data(), 8);
    EXPECT_EQ(r.c[0], 65535);
    EXPECT_EQ(r.c[1], 0);

    // Against the integer loop on random pixels and weights.
    std::mt19937 gen(3);
    std::vector<short> rw(40);
    for (short& x : rw) x = static_cast<short>(static_cast<int>(gen() % 9000) - 1500);
    std::vector<Pixel> rp = RandomPixels(40, 10);
    r = LancMult_AVX2(rp.data(), rw.data(), 40);
    for (int l = 0; l < 4; ++l) {
        uint32_t s = 0;
        // Pixels are centred on zero by taking away 32768, matching signed 16-bit arithmetic.
        // Summing as unsigned lets an overflow wrap in a defined way, as vector addition does.
        for (int j = 0; j < 40; ++j) s += static_cast<uint32_t>(rw[j] * (rp[j].c[l] - 32768));
        int v = static_cast<int32_t>(s) >> 14;
        v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
        EXPECT_EQ(r.c[l], v + 32768);
    }
}

TEST(RowKernels, VecrotSpecialAngles) {
    std::vector<double> x = {1, 2, 3, 4, 5}, y = {-1, 0.5, 7, 9, 11};
    const std::vector<double> x0 = x, y0 = y;
    vecrot(x.data(), y.data(), 1, 0, 5);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    // The rotation is x' = c·x + s·y and y' = c·y − s·x, so a quarter turn moves y into x and −x
    // into y.
    vecrot(x.data(), y.data(), 0, 1, 5);
    EXPECT_EQ(x, y0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(y[i], -x0[i]);
}

// A row with one pixel of border on each side and room for n rounded up to 8.
struct PaddedRow {
    std::vector<float> store;
    float* p;
    PaddedRow(const std::vector<float>& v, int n) : store(((n + 7) / 8) * 8 + 6, 0.0f), p(store.data() + 3) {
        // The values start at the left border, three floats before p, so the borders get data too.
        // An empty vector leaves the row at zero.
        std::copy(v.begin(), v.begin() + std::min(v.size(), store.size()), store.begin());
    }
};

TEST(RowKernels, DeNoizeLineStep) {
    for (int n : {3, 9, 24, 30}) {
        SCOPED_TRACE(n);
        const int room = ((n + 7) / 8) * 8 + 6;
        PaddedRow up(RandomFloats(room, 1), n), row(RandomFloats(room, 2), n), down(RandomFloats(room, 3), n),
            orig(RandomFloats(room, 4), n), out({}, n);
        const double a = 0.7, b = 0.9;
        const double largest = DeNoizeLine(up.p, row.p, down.p, n, orig.p, a, b, out.p);
        // The factor is computed in double and then narrowed once; working in float throughout
        // could change its last bit.
        const float k = static_cast<float>(b / (4 * a + 1)), af = static_cast<float>(a);
        float m = 0;
        for (int i = 0; i < n; ++i) {
            const float* r = row.p;
            // The neighbours of the same colour are 3 floats away, and the outermost ones come
            // from the border. The brackets fix the order of additions, which the exact comparison
            // depends on.
            const float h =
                k * ((r[i] - orig.p[i]) + af * (4 * r[i] - (up.p[i] + down.p[i] + (r[i - 3] + r[i + 3]))));
            EXPECT_EQ(out.p[i], r[i] - h);
            m = std::max(m, std::fabs(h));
        }
        EXPECT_EQ(largest, m);
        // The result's borders repeat its first and last pixels, so it can serve as an input row
        // without further padding.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(out.p[c - 3], out.p[c]);
            EXPECT_EQ(out.p[n + c], out.p[n - 3 + c]);
        }
        // a = 0, b = 1 moves the row onto orig (values chosen so that row − (row − orig) is exact).
        for (int i = -3; i < room - 3; ++i) {
            row.p[i] = float((i * 7) % 5);
            orig.p[i] = float((i * 3) % 4);
        }
        const double moved = DeNoizeLine(up.p, row.p, down.p, n, orig.p, 0, 1, out.p);
        float most = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out.p[i], orig.p[i]);
            most = std::max(most, std::fabs(row.p[i] - orig.p[i]));
        }
        EXPECT_EQ(moved, most);
    }
}

TEST(RowKernels, ZFOMGutsAccumulate) {
    // Each plane holds 4 rows of 25, so 400 floats make four planes: plane 0 supplies the weights
    // and the following ones the colours. x1 is exclusive.
    const long long planeStride = 100, rowStride = 25, x0 = 3, x1 = 19;  // 16 columns: two blocks
    const std::vector<float> A = RandomFloats(400, 5), B = RandomFloats(400, 6);
    const struct {
        decltype(&ZFOM4Guts) guts;
        int colourPlanes;
    } kForms[] = {{ZFOM4Guts, 3}, {ZFOM2Guts, 1}};
    for (const auto& form : kForms)
        for (long long offB : {-1LL, 10LL}) {
            SCOPED_TRACE(testing::Message() << form.colourPlanes << " colour planes, offB " << offB);
            // Nonzero starting values show that the kernels add to the accumulators instead of
            // overwriting them.
            __m256d diff = _mm256_set1_pd(1), weight = _mm256_set1_pd(2);
            form.guts(2, A.data(), B.data(), offB, planeStride, rowStride, x0, x1, diff, weight);
            const float* a = A.data() + 2 * rowStride + x0;
            // A negative offB makes B use the same row as A, here offset 50; otherwise offB is
            // itself the start of the row.
            const float* b = (offB >= 0 ? B.data() + offB : B.data() + 2 * rowStride) + x0;
            double d[4] = {1, 1, 1, 1}, wt[4];
            float ws[8] = {};
            for (int x = 0; x < 16; ++x) {
                const float w = a[x] * b[x];
                float dd = std::fabs(w * (a[planeStride + x] - b[planeStride + x]));
                for (int p = 2; p <= form.colourPlanes; ++p)
                    dd += std::fabs(w * (a[p * planeStride + x] - b[p * planeStride + x]));
                // Differences are widened and added to four double lanes, while weights are summed
                // in eight float lanes and widened at the end. Mixing up the two precisions would
                // change the rounding.
                d[x % 4] += dd;
                ws[x % 8] += w;
            }
            for (int l = 0; l < 4; ++l) wt[l] = 2 + (double(ws[l]) + double(ws[l + 4]));
            alignas(32) double gd[4], gw[4];
            _mm256_store_pd(gd, diff);
            _mm256_store_pd(gw, weight);
            for (int l = 0; l < 4; ++l) {
                EXPECT_EQ(gd[l], d[l]);
                EXPECT_EQ(gw[l], wt[l]);
            }
        }
}

TEST(GulpVec, LoadsAlignedComponents) {
    // The 10 vectors are read as 12, so the source must hold 36 doubles.
    std::vector<double> xyz(3 * 12);
    for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = 0.1 * i + 1.0 / 3;
    DGulpVec d;
    FGulpVec f;
    d.x.count = f.x.count = 10;  // read as 12
    d.Load(xyz.data());
    f.Load(xyz.data());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(d.x.Data()[i], xyz[3 * i]);
        EXPECT_EQ(d.y.Data()[i], xyz[3 * i + 1]);
        EXPECT_EQ(d.z.Data()[i], xyz[3 * i + 2]);
        EXPECT_EQ(f.z.Data()[i], static_cast<float>(xyz[3 * i + 2]));
    }
    EXPECT_EQ(d.z.count, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.y.Data()) % 32, 0u);
    const DGulpVec copy = d;
    // The copy sits at a different address, so its alignment has to be established there as well.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.x.Data()) % 32, 0u);
    EXPECT_EQ(copy.x.Data()[9], d.x.Data()[9]);
}

TEST(GulpVec, IndexCalcTruncatesTowardZero) {
    REQUIRE_AVX2();
    FGulpPt pts;
    const float xs[] = {0.9f, -0.9f, 3.5f, -2.5f, 100.2f, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const float ys[] = {1.99f, -1.99f, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    pts.x.count = pts.y.count = 17;
    memcpy(pts.x.Data(), xs, sizeof xs);
    memcpy(pts.y.Data(), ys, sizeof ys);
    // Both strides are multiples of 4, so −1 cannot be a correct index and marks an entry that was
    // not written.
    std::vector<int> out(32, -1);
    IndexCalcT_AVX2(pts, 1000, 4, out.data());
    for (int i = 0; i < 17; ++i) EXPECT_EQ(out[i], 1000 * int(ys[i]) + 4 * int(xs[i])) << i;
    // Truncation turns (−0.9, −1.99) into (0, −1), giving −1000; rounding down would give −2004.
    EXPECT_EQ(out[1], -1000);
}

}  // namespace
