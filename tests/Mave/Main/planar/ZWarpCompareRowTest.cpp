#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/numerics/ZFOM4Guts.h"
#include "Mave/Main/planar/ZWarpCompareRow.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr int kW = 45, kH = 21;
// A quad on the 40 x 30 source at (10, 6) of the 64 x 48 frame, a few pixels in from its edges.
const std::vector<Vector> kInsideCorners = {
    {-0.5, -0.55, 1}, {0.35, -0.6, 1}, {-0.45, 0.25, 1}, {0.38, 0.3, 1}};

struct Lanes {
    double error[4], weight[4];
};

Lanes Sums(__m256d error, __m256d weight) {
    Lanes l;
    _mm256_storeu_pd(l.error, error);
    _mm256_storeu_pd(l.weight, weight);
    return l;
}

// The row warped into a scratch row and compared from memory.
Lanes ThroughScratch(const ZWarpMap& map, const ResampleData& rd, const ZPImage& ref, int row, int left,
                     int right) {
    ImagePtr scratch = Filled(kW, 1, ref.channels, kUnwritten);
    ZWarpRow(map, &rd, scratch.get(), row, 0, left, right);
    __m256d error = _mm256_setzero_pd(), weight = _mm256_setzero_pd();
    const auto guts = ref.channels == 4 ? ZFOM4Guts : ZFOM2Guts;
    guts(row, ref.data, scratch->data, 0, ref.stride, ref.rowPitch, left & ~7, int64_t{right} + 1, error,
         weight);
    return Sums(error, weight);
}

Lanes InRegisters(const ZWarpMap& map, const ResampleData& rd, const ZPImage& ref, int row, int left,
                  int right) {
    std::vector<ZWarpColumnTerms> terms((right >> 3) - (left >> 3) + 1);
    ZWarpMakeColumnTerms(map, left, right, terms.data());
    __m256d error = _mm256_setzero_pd(), weight = _mm256_setzero_pd();
    ZWarpCompareRowFor (&rd)(map, terms.data(), &rd, &ref, row, left, right, error, weight);
    return Sums(error, weight);
}

}  // namespace

// Every channel count, both map forms, the AVX2 and the plain path, spans that start and end inside blocks
// of eight, a quad partly off the source (clamped and out-of-image samples) and one wholly on it (rows
// sampled without clamping): the same bits as warping into a scratch row.
TEST(ZWarpCompareRow, AddsTheBitsOfAWarpIntoScratchAndItsComparison) {
    const int kSpans[][2] = {{0, kW - 1}, {3, 33}, {9, 14}, {17, 17}, {16, 23}};
    CheckCPUFeatures();
    const uint32_t saved = cpu_features;
    int weighted = 0, unweighted = 0;
    for (int channels : {1, 2, 3, 4}) {
        const WarpSource source(40, 30, channels, 10, 6, 64, 48, 70u + channels);
        ImagePtr ref = RandomSource(kW, kH, channels < 3 ? 2 : 4, 0, 0, 0, 0, 90u + channels);
        for (int perspective : {0, 1})
            for (const std::vector<Vector>& corners : {SkewCorners(), kInsideCorners}) {
                const ZWarpMap map = ZMakeWarpMap(&source.rd, corners.data(), perspective, kW, kH);
                for (const auto& span : kSpans)
                    for (int row : {0, 7, kH - 1})
                        for (bool avx2 : {true, false}) {
                            SCOPED_TRACE(testing::Message()
                                         << channels << " channels, perspective " << perspective
                                         << ", columns " << span[0] << " to " << span[1] << ", row " << row
                                         << (avx2 ? ", AVX2" : ", plain"));
                            cpu_features = avx2 ? saved : saved & ~kCpuAvx2;
                            const Lanes want = ThroughScratch(map, source.rd, *ref, row, span[0], span[1]);
                            const Lanes got = InRegisters(map, source.rd, *ref, row, span[0], span[1]);
                            cpu_features = saved;
                            EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
                            ++(want.weight[0] + want.weight[1] + want.weight[2] + want.weight[3] > 0
                                   ? weighted
                                   : unweighted);
                        }
            }
    }
    // Spans on the source and spans wholly off it.
    EXPECT_GT(weighted, 0);
    EXPECT_GT(unweighted, 0);
}
