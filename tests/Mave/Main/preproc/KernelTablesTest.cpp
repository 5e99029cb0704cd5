/*
 * Checks the resampling weight tables, which hold one taps x taps block of weights for each pair
 * of vertical and horizontal phases, as int16 and as float. Fill builds both tables in vectors of
 * its own, and the tests compare them with sums, known impulses and weights recomputed from
 * KernelWeight. The int16 weights come in two orders, row-major for AVX2 and rearranged otherwise,
 * while the floats stay row-major; RowMajorOf translates between the two. The last test checks
 * that the global tables match what Fill makes for the running processor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/preproc/KernelTables.h"

namespace {

struct Tables {
    std::vector<short> int16;
    std::vector<float> floats;
};

Tables Fill(ResampleKernel kernel, bool avx2Order) {
    const int n = kKernelPhases * kKernelPhases * KernelElements(kernel);
    Tables t{std::vector<short>(n, 7), std::vector<float>(n, 7)};  // 7: padding must be overwritten
    FillKernelTables(kernel, avx2Order, t.int16.data(), t.floats.data());
    return t;
}

// The vertical phase is the outer index: neighbouring horizontal phases lie one block apart,
// neighbouring vertical phases kKernelPhases blocks apart.
int Start(ResampleKernel kernel, int py, int px) {
    return (py * kKernelPhases + px) * KernelElements(kernel);
}

// The row-major element that the rearranged order keeps at position e.
int RowMajorOf(int e) {
    // Within each group of eight the even positions come first, then the odd ones. Position 6 thus
    // holds row-major element 5, and position 11 holds 8 + 6 = 14.
    static const int kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    return e / 8 * 8 + kOrder[e % 8];
}

const struct {
    const char* name;
    ResampleKernel kernel;
} kKernels[] = {{"lanczos2", kKernelLanczos2}, {"lanczos3", kKernelLanczos3}, {"mitchell", kKernelMitchell}};

TEST(KernelTables, EveryPhaseSumsExactlyAndPaddingIsZero) {
    for (const auto& k : kKernels)
        for (bool avx2 : {true, false}) {
            SCOPED_TRACE(::testing::Message() << k.name << (avx2 ? " avx2" : " plain"));
            const Tables t = Fill(k.kernel, avx2);
            const int taps = KernelTaps(k.kernel);
            const int elements = KernelElements(k.kernel);
            for (int phase = 0; phase < kKernelPhases * kKernelPhases; ++phase) {
                const short* w16 = &t.int16[phase * elements];
                const float* wf = &t.floats[phase * elements];
                int sum16 = 0;
                double sumF = 0;
                // The floats are row-major in both orders, so the first taps * taps of them are
                // the weights and the rest is padding.
                for (int e = 0; e < taps * taps; ++e) sumF += wf[e];
                for (int e = 0; e < elements; ++e) sum16 += w16[e];
                // 16384 is 2 to the power 14, the fixed-point form of 1. The int16 sum has to be
                // exact, or a flat area would change its value when resampled.
                ASSERT_EQ(sum16, 16384) << phase;
                ASSERT_NEAR(sumF, 1.0, 1e-6) << phase;
                for (int e = taps * taps; e < elements; ++e) ASSERT_EQ(wf[e], 0.0f);
                // With 36 weights, rearranged position 34 is padding, since it maps to row-major
                // 36, whereas position 36 maps to 33 and holds a weight. Testing e alone would
                // look at the wrong places.
                for (int e = 0; e < elements; ++e)  // the rearrangement moves the padding, not its zeros
                    if ((avx2 ? e : RowMajorOf(e)) >= taps * taps) {
                        ASSERT_EQ(w16[e], 0) << e;
                    }
            }
        }
}

TEST(KernelTables, RearrangedOrderHoldsTheRowMajorWeights) {
    for (const auto& k : kKernels) {
        SCOPED_TRACE(k.name);
        const Tables rowMajor = Fill(k.kernel, true);
        const Tables plain = Fill(k.kernel, false);
        EXPECT_EQ(
            0, memcmp(rowMajor.floats.data(), plain.floats.data(), rowMajor.floats.size() * sizeof(float)));
        for (size_t i = 0; i < plain.int16.size(); ++i) {
            const int e = static_cast<int>(i % KernelElements(k.kernel));
            // i - e is the start of the block, so the translation stays inside one phase.
            ASSERT_EQ(plain.int16[i], rowMajor.int16[i - e + RowMajorOf(e)]) << i;
        }
    }
    // Element 1 of a 4 x 4 phase holds row 0, column 2.
    const Tables rowMajor = Fill(kKernelLanczos2, true);
    const Tables plain = Fill(kKernelLanczos2, false);
    const int s = Start(kKernelLanczos2, 40, 21);
    EXPECT_EQ(plain.int16[s + 1], rowMajor.int16[s + 2]);
    // Two zeros would also be equal, so this makes sure that the comparison above means something.
    EXPECT_NE(plain.int16[s + 1], 0);
}

TEST(KernelTables, LanczosPhaseZeroIsTheUnitImpulse) {
    // The centre tap has row and column taps / 2 - 1: 1 * 4 + 1 = 5 for Lanczos-2 and 2 * 6 + 2 =
    // 14 for Lanczos-3. In the rearranged order those elements sit at 6 and 11.
    const struct {
        ResampleKernel kernel;
        bool avx2;
        int element;
    } kCases[] = {{kKernelLanczos2, true, 5},
                  {kKernelLanczos2, false, 6},
                  {kKernelLanczos3, true, 14},
                  {kKernelLanczos3, false, 11}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.kernel << " " << c.avx2);
        const Tables t = Fill(c.kernel, c.avx2);
        for (int e = 0; e < KernelElements(c.kernel); ++e)
            EXPECT_EQ(t.int16[e], e == c.element ? 16384 : 0) << e;
        // The float table needs its own centre index, because c.element follows the int16 order
        // and the floats do not.
        const int centre = KernelTaps(c.kernel) / 2 - 1;
        const int rowMajorCentre = centre * KernelTaps(c.kernel) + centre;
        for (int e = 0; e < KernelElements(c.kernel); ++e)
            EXPECT_NEAR(t.floats[e], e == rowMajorCentre ? 1.0f : 0.0f, 1e-15) << e;
    }
    // Mitchell blurs even at phase (0, 0): 1/18, 8/9, 1/18, 0 per axis.
    const Tables m = Fill(kKernelMitchell, true);
    // The four taps are 1, 0, 1 and 2 pixels from the sample. The values add up to 1, so the
    // products need no further scaling; a corner weight is 1/324.
    const double side[4] = {1.0 / 18, 8.0 / 9, 1.0 / 18, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.floats[r * 4 + c], side[r] * side[c], 1e-7);
}

TEST(KernelTables, TapsFollowTheirDistancesFromTheSample) {
    // With py = 0 only the sample's own row carries weight, so that row is the horizontal kernel at the
    // column distances 64 + p, p, 64 - p, 128 - p (Lanczos-3: 128 + p ... 192 - p).
    for (const auto& k : kKernels) {
        // Mitchell still weighs 1/18 at a distance of one pixel, so its neighbouring rows would
        // not vanish at py = 0.
        if (k.kernel == kKernelMitchell) continue;
        SCOPED_TRACE(k.name);
        const Tables t = Fill(k.kernel, true);
        const int taps = KernelTaps(k.kernel);
        const int centre = taps / 2 - 1;
        for (int px : {0, 1, 16, 32, 63}) {
            double w[6], sum = 0;
            for (int c = 0; c < taps; ++c)
                sum += w[c] = KernelWeight(k.kernel, std::abs((c - centre) * 64 - px));
            // The block's weights all lie in this row, so dividing by the row's own sum gives the
            // same result as normalising the whole block.
            const float* row = &t.floats[Start(k.kernel, 0, px) + centre * taps];
            for (int c = 0; c < taps; ++c) EXPECT_NEAR(row[c], w[c] / sum, 1e-7) << px << "," << c;
        }
        // A horizontal phase of 0 leaves only the centre column, in every row and vertical phase.
        for (int py : {0, 5, 47})
            for (int r = 0; r < taps; ++r)
                for (int c = 0; c < taps; ++c)
                    if (c != centre) {
                        EXPECT_EQ(t.int16[Start(k.kernel, py, 0) + r * taps + c], 0) << py << "," << r;
                    }
        // Half-way phases are mirror images.
        const float* half = &t.floats[Start(k.kernel, 32, 32) + centre * taps];
        for (int c = 0; c < taps / 2; ++c) EXPECT_FLOAT_EQ(half[c], half[taps - 1 - c]);
    }
}

TEST(KernelTables, RemainderGoesToTheLargestCentralTap) {
    // Each int16 weight is the rounded share except one central tap that takes the remainder.
    for (const auto& k : kKernels) {
        SCOPED_TRACE(k.name);
        const Tables t = Fill(k.kernel, true);
        const int taps = KernelTaps(k.kernel);
        const int first = -(taps / 2 - 1);
        const int c0 = taps / 2 - 1;
        // The four taps around the sample: elements 5, 6, 9 and 10 of a 4 x 4 block, or 14, 15, 20
        // and 21 of a 6 x 6 block.
        const int centre[4] = {c0 * taps + c0, c0 * taps + c0 + 1, (c0 + 1) * taps + c0,
                               (c0 + 1) * taps + c0 + 1};
        int corrected = 0;
        for (int py = 0; py < kKernelPhases; ++py)
            for (int px = 0; px < kKernelPhases; ++px) {
                double w[36], sum = 0;
                for (int r = 0; r < taps; ++r)
                    for (int c = 0; c < taps; ++c)
                        sum += w[r * taps + c] = KernelWeight(k.kernel, std::abs((first + r) * 64 - py)) *
                                                 KernelWeight(k.kernel, std::abs((first + c) * 64 - px));
                int rounded[36], total = 0;
                // Each share is rounded on its own, so the total can miss 16384 by a few units.
                for (int e = 0; e < taps * taps; ++e)
                    total += rounded[e] = static_cast<int>(std::rint(w[e] * (16384 / sum)));
                // The strict comparison keeps the first of equal taps, in the order upper left,
                // upper right, lower left, lower right. The table builder has to break ties the
                // same way for the next check to hold.
                int largest = centre[0];
                for (int i = 1; i < 4; ++i)
                    if (rounded[centre[i]] > rounded[largest]) largest = centre[i];
                const short* got = &t.int16[Start(k.kernel, py, px)];
                // With a total of 16382, for example, the chosen tap must be 2 above its rounded
                // share and the other taps must equal theirs.
                for (int e = 0; e < taps * taps; ++e)
                    ASSERT_EQ(got[e], rounded[e] + (e == largest ? 16384 - total : 0))
                        << py << "," << px << "," << e;
                corrected += total != 16384;
            }
        EXPECT_GT(corrected, 0);  // the rule was exercised
    }
}

TEST(KernelTables, MitchellPiecesMeetAtOneAndEndAtTwo) {
    // i = 64 takes the outer piece; the inner piece (7 - 12 + 16/3) / 6 gives the same 1/18 there.
    EXPECT_NEAR(KernelWeight(kKernelMitchell, 64), 1.0 / 18, 1e-15);
    // 63 is the last step that takes the inner piece, so its cubic is written out here.
    const double d = 63.0 / 64;
    EXPECT_NEAR(KernelWeight(kKernelMitchell, 63), (7 * d * d * d - 12 * d * d + 16.0 / 3) / 6, 1e-15);
    EXPECT_NEAR(KernelWeight(kKernelMitchell, 0), 8.0 / 9, 1e-15);
    EXPECT_NEAR(KernelWeight(kKernelMitchell, 127), 0, 1e-4);
    // Kernels end at their support: 2 * 64 = 128 for Mitchell and Lanczos-2, 3 * 64 = 192 for
    // Lanczos-3. One step earlier Lanczos-3 still has weight.
    EXPECT_EQ(KernelWeight(kKernelMitchell, 128), 0);
    EXPECT_EQ(KernelWeight(kKernelLanczos2, 128), 0);
    EXPECT_EQ(KernelWeight(kKernelLanczos3, 192), 0);
    EXPECT_NE(KernelWeight(kKernelLanczos3, 191), 0);
}

TEST(KernelTables, BuildersFillTheGlobalsOnceInTheProcessorsOrder) {
    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
    const bool avx2 = (cpu_features & kCpuAvx2) != 0;
    // This copies the pointer values of the first build, so that the second round of builder calls
    // can be compared with them.
    const struct {
        ResampleKernel kernel;
        short* int16;
        float* floats;
    } kGlobals[] = {{kKernelLanczos2, lanc2_filter, flanc2_filter},
                    {kKernelLanczos3, lanc3_filter, flanc3_filter},
                    {kKernelMitchell, mitch2_filter, fmitch2_filter}};
    for (const auto& g : kGlobals) {
        SCOPED_TRACE(g.kernel);
        ASSERT_NE(g.int16, nullptr);
        ASSERT_NE(g.floats, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(g.int16) % 64, 0u);
        const Tables t = Fill(g.kernel, avx2);
        EXPECT_EQ(0, memcmp(g.int16, t.int16.data(), t.int16.size() * sizeof(short)));
        EXPECT_EQ(0, memcmp(g.floats, t.floats.data(), t.floats.size() * sizeof(float)));
    }
    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
    // Tables allocated again would leave the globals pointing elsewhere than the saved values, and
    // any pointer kept by a user would no longer match.
    EXPECT_EQ(lanc2_filter, kGlobals[0].int16);
    EXPECT_EQ(flanc3_filter, kGlobals[1].floats);
    EXPECT_EQ(mitch2_filter, kGlobals[2].int16);
}

}  // namespace
