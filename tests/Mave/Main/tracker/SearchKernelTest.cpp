// The vectorised search kernels against the plain sums they stand for.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/tracker/LIScreenGrid.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/MFSubImage.h"
#include "Mave/Main/tracker/SadGrid.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

using FloatImage = std::unique_ptr<MFImage, void (*)(MFImage*)>;

FloatImage RandomImage(const QvRect& rect, unsigned seed) {
    FloatImage image(NewMFImage(rect, 256, 256), ReleaseMFImage);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0, 1);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) image->data[y * image->stride + x] = value(random);
    return image;
}

float& At(MFImage& image, int x, int y) { return image.data[image.offset + y * image.stride + x]; }

// The residual of the fit a S + b ≈ P at (x, y) over every step-th row and column of the pattern, every
// sum taken plainly.
double PlainScore(const MFImage& search, const MFImage& pattern, int x, int y, int step = 1) {
    double n = 0, s = 0, ss = 0, sp = 0, p = 0, pp = 0;
    for (int r = 0; r < pattern.height; r += step)
        for (int m = 0; m < pattern.width; m += step) {
            const double sv = search.data[search.offset + (y + r) * search.stride + x + m];
            const double pv = pattern.data[pattern.offset + r * pattern.stride + m];
            n += 1;
            s += sv;
            ss += sv * sv;
            sp += sv * pv;
            p += pv;
            pp += pv * pv;
        }
    const double det = n * ss - s * s;
    if (!(det > 1e-12 * n * ss)) return kLIRejected;
    const double gain = (n * sp - s * p) / det;
    if (!(gain >= 0)) return kLIRejected;
    const double offset = (ss * p - sp * s) / det;
    return gain * (gain * ss + 2 * (offset * s - sp)) + offset * (offset * n - 2 * p) + pp;
}

// 28 x 22 candidates of a 19 x 7 pattern: several blocks across and down, the last ones partly used, and
// rows of a run of sixteen and a rest; a constant patch and an inverted copy of the pattern give
// rejected candidates.
struct ScoreCase {
    static constexpr int nx = 28, ny = 22;
    FloatImage pattern = RandomImage({0, 0, 19, 7}, 1), search = RandomImage({0, 0, 47, 29}, 2);
    ScoreCase() {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 19; ++x) {
                At(*search, 20 + x, 3 + y) = 0.4f;
                At(*search, 5 + x, 15 + y) = 1 - At(*pattern, x, y);
            }
    }
};

TEST(LIExactScores, AreThePlainFit) {
    const ScoreCase c;
    LIExactScores scores;
    ASSERT_TRUE(scores.Make(*c.search, *c.pattern, c.nx, c.ny));
    EXPECT_EQ(PlainScore(*c.search, *c.pattern, 20, 3), kLIRejected);
    EXPECT_EQ(PlainScore(*c.search, *c.pattern, 5, 15), kLIRejected);
    for (int y = 0; y < c.ny; ++y)
        for (int x = 0; x < c.nx; ++x)
            ASSERT_NEAR(scores.Score(x, y), PlainScore(*c.search, *c.pattern, x, y), 1e-9) << x << ", " << y;
}

TEST(LIScreenGrid, ApproximatesThePlainFitOnEveryPathAndPool) {
    const ScoreCase c;
    CheckCPUFeatures();
    const uint32_t probed = cpu_features;
    for (const int step : {1, 2, 3}) {
        SCOPED_TRACE(step);
        std::vector<double> first;
        for (const uint32_t features : {probed, probed & ~kCpuAvx512F})
            ForEachPool([&](PoolKind k) {
                SCOPED_TRACE(PoolName(k));
                cpu_features = features;
                std::vector<double> grid(c.nx * c.ny);
                const bool made = LIScreenGrid(*c.search, *c.pattern, c.nx, c.ny, step, grid.data());
                cpu_features = probed;
                ASSERT_TRUE(made);
                for (int y = 0; y < c.ny; ++y)
                    for (int x = 0; x < c.nx; ++x) {
                        const double plain = PlainScore(*c.search, *c.pattern, x, y, step);
                        const double screened = grid[y * c.nx + x];
                        if (plain == kLIRejected)
                            ASSERT_EQ(screened, kLIRejected) << x << ", " << y;
                        else
                            ASSERT_NEAR(screened, plain, 1e-5 * (1 + plain)) << x << ", " << y;
                    }
                if (first.empty()) first = grid;
                EXPECT_EQ(grid, first);  // bit for bit, whatever the path or the threads
            });
    }
}

// A kernel table as the magnification reads it: b x b weights per phase, floatsPerPhase apart.
struct PlainKernel {
    int filter;
    const float* table;
    int floatsPerPhase, width, margin;
};

// Output pixel (X, Y) of the magnification of source by 2^s, summed plainly from the kernel table, the
// last column as every other (a kernel weighting the pixel past the source's last reads its zero padding).
float PlainMagnified(const MFImage& source, const MFImage& out, const PlainKernel& kernel, int s, int X,
                     int Y) {
    const int steps = 1 << s, b = kernel.width, d = kernel.margin;
    const int c0 = out.extent[0] >> s, r0 = out.extent[1] >> s;
    const int j = Y - out.extent[1], k = (X - out.extent[0]) >> s, l = (X - out.extent[0]) & (steps - 1);
    const int r = r0 + (j >> s), py = (j & (steps - 1)) * (64 >> s), px = l * (64 >> s);
    const float* src = source.data;
    const auto pixel = [&](int row, int column) {
        return src[(row - source.extent[1]) * source.stride + column - source.extent[0]];
    };
    const float* w = kernel.table + (py * 64 + px) * kernel.floatsPerPhase;
    float sum = 0;
    for (int i = 0; i < b && r - d + i < source.extent[3]; ++i)
        for (int m = 0; m < b; ++m)
            if (w[i * b + m] != 0) sum += w[i * b + m] * pixel(r - d + i, c0 + k - d + m);
    return sum;
}

// Every magnification of kernel on both processor paths equals the plain sums.
void ExpectPlainSums(const PlainKernel& kernel) {
    ASSERT_NE(kernel.table, nullptr);
    CheckCPUFeatures();
    const uint32_t probed = cpu_features;
    // 1 to 17 corners a row: every rest of vectors of 8 and 16; 63 to 65 and 79: chunks of 64 and more.
    std::vector<int> cornerCounts;
    for (int n = 1; n <= 17; ++n) cornerCounts.push_back(n);
    for (const int n : {63, 64, 65, 79}) cornerCounts.push_back(n);
    for (const int corners : cornerCounts)
        for (const int f : {2, 4, 8})
            for (const uint32_t features : {probed, probed & ~kCpuAvx512F}) {
                SCOPED_TRACE(testing::Message()
                             << corners << " corners, f " << f << ", features " << features);
                const int s = f == 2 ? 1 : f == 4 ? 2 : 3, width = corners + 2 * kernel.margin + 1;
                // Rows to the end of the buffer: the last ones with fewer kernel rows.
                const FloatImage source = RandomImage({3, 5, 3 + width, 11 + 2 * kernel.margin}, corners);
                cpu_features = features;
                const FloatImage out(GetMFSubImage(source.get(), f, kernel.filter, {0, 0, 4096, 4096}),
                                     ReleaseMFImage);
                cpu_features = probed;
                ASSERT_NE(out, nullptr);
                ASSERT_EQ(out->width, corners * f + 1);
                for (int Y = out->extent[1]; Y < out->extent[3]; ++Y)
                    for (int X = out->extent[0]; X < out->extent[2]; ++X)
                        ASSERT_EQ(out->data[(Y - out->extent[1]) * out->stride + X - out->extent[0]],
                                  PlainMagnified(*source, *out, kernel, s, X, Y))
                            << X << ", " << Y;
            }
}

TEST(GetMFSubImage, VectorisedRowsEqualThePlainKernelSums) {
    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
    for (const PlainKernel& kernel :
         {PlainKernel{1, flanc2_filter, 16, 4, 1}, PlainKernel{2, flanc3_filter, 40, 6, 2},
          PlainKernel{3, fmitch2_filter, 16, 4, 1}}) {
        SCOPED_TRACE(testing::Message() << "filter " << kernel.filter);
        ExpectPlainSums(kernel);
    }
}

TEST(GetMFSubImage, KernelsOfOtherZerosEqualThePlainKernelSums) {
    // In the place of the Lanczos-2 table: weights without zeros (all phases on the same pixels, in groups
    // of two, four and eight phases) and with zeros scattered (about a group per phase).
    BuildLanc2Filter();
    struct Restore {
        float* const table = flanc2_filter;
        ~Restore() { flanc2_filter = table; }
    } restore;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> weight(-0.25f, 1);
    for (const int zeroEvery : {0, 3}) {
        SCOPED_TRACE(zeroEvery);
        std::vector<float> table(64 * 64 * 16);
        for (float& w : table) w = zeroEvery && random() % zeroEvery == 0 ? 0 : weight(random);
        flanc2_filter = table.data();
        ExpectPlainSums({1, table.data(), 16, 4, 1});
    }
}

// An 8-bit image of random bytes, rows padded to a multiple of four pixels.
std::unique_ptr<LowImage, void (*)(LowImage*)> RandomLowImage(int w, int h, unsigned seed) {
    const int stride = (w + 3) & ~3;
    std::unique_ptr<LowImage, void (*)(LowImage*)> image(
        new LowImage{static_cast<uint8_t*>(std::calloc(size_t(stride) * h * 3, 1)), w, h, stride, 0, 0, w, h},
        ReleaseLowImage);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) image->pixels[y * stride * 3 + x] = static_cast<uint8_t>(random());
    return image;
}

int64_t PlainByteSad(const LowImage& search, const LowImage& pattern, int x, int y) {
    int64_t sum = 0;
    for (int r = 0; r < pattern.height; ++r)
        for (int m = 0; m < 3 * pattern.width; ++m)
            sum += std::abs(int(search.pixels[(y + r) * search.stride * 3 + 3 * x + m]) -
                            int(pattern.pixels[r * pattern.stride * 3 + m]));
    return sum;
}

TEST(LowSadGrid, FindsThePlainPeakOnEveryPath) {
    // Rows of 9 to 90 bytes: the byte loop, the masked rests of 16, 32 and 64 bytes, whole vectors. The
    // pattern is pasted twice (the earlier copy must win), a byte changed in the later one's last row.
    CheckCPUFeatures();
    const uint32_t probed = cpu_features;
    for (const int w : {3, 7, 13, 22, 30}) {
        SCOPED_TRACE(w);
        const int nx = 9, ny = 7;
        auto search = RandomLowImage(w + nx, w + ny, 4);
        auto pattern = RandomLowImage(w, w, 5);
        for (const int at : {2, 4})
            for (int r = 0; r < w; ++r)
                for (int m = 0; m < 3 * w; ++m)
                    search->pixels[(at + r) * search->stride * 3 + 3 * (at + 1) + m] =
                        pattern->pixels[r * pattern->stride * 3 + m];
        search->pixels[(4 + w - 1) * search->stride * 3 + 3 * 5] ^= 1;
        std::vector<int64_t> plain;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) plain.push_back(PlainByteSad(*search, *pattern, x, y));
        QvPoint want;
        int64_t wantBest;
        const int wantResult = SearchPeak<int64_t>(plain.data(), nx, ny, INT64_MAX, want, wantBest);
        for (const uint32_t path : {probed, probed & ~kCpuAvx512Bw, probed & ~(kCpuAvx512Bw | kCpuAvx2)}) {
            cpu_features = path;
            std::vector<int64_t> grid(nx * ny);
            LowSadGrid(*search, *pattern, nx, ny, grid.data());
            cpu_features = probed;
            for (int c = 0; c < nx * ny; ++c)
                if (grid[c] != INT64_MAX) {
                    EXPECT_EQ(grid[c], plain[c]) << c;
                }
            QvPoint offset;
            int64_t best;
            EXPECT_EQ(SearchPeak<int64_t>(grid.data(), nx, ny, INT64_MAX, offset, best), wantResult);
            EXPECT_EQ(best, wantBest);
            EXPECT_EQ(offset.x, want.x);
            EXPECT_EQ(offset.y, want.y);
        }
    }
}

}  // namespace
