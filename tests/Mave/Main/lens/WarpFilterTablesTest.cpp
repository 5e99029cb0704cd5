/*
 * Checks the process-wide warp filter tables: that they are built once, even under contention, and
 * that their weights have the right sums, shape and symmetry. A table is a square of phase pairs,
 * and an entry is a grid of taps by taps weights stored row by row. Tests reach the weights
 * through Entry(), after calling ZBuildZSampleFilters() themselves so that they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Mave/Main/lens/WarpFilterTables.h"

namespace {

struct Table {
    const char* name;
    // Holds the address of the atomic, not its value, because kTables is initialised before the
    // tables are built.
    const std::atomic<const float*>* global;
    int taps;
    // May exceed taps * taps; the floats after the weights are padding.
    int floatsPerEntry;
};

const Table kTables[] = {
    {"lanczos2", &zflanc2_filter, 4, kLanczos2Floats},
    {"lanczos3", &zflanc3_filter, 6, kLanczos3Floats},
    {"mitchell", &zfmitch2_filter, 4, kMitchellFloats},
};

const float* Entry(const Table& t, int py, int px) {
    return t.global->load() + (py * kWarpPhases + px) * t.floatsPerEntry;
}

TEST(WarpFilterTables, ConcurrentBuildersAllSeeCompleteTables) {
    std::vector<std::thread> threads;
    // Ints rather than bools: vector<bool> packs its elements into shared bits, and the threads
    // would race when writing neighbouring ones.
    std::vector<int> sawAll(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&sawAll, i] {
            ZBuildZSampleFilters();
            // A thread that lost the race to build must still find the three pointers set once its
            // own call returns.
            sawAll[i] = zflanc2_filter.load() && zflanc3_filter.load() && zfmitch2_filter.load();
        });
    for (auto& t : threads) t.join();
    for (int s : sawAll) EXPECT_EQ(s, 1);
    EXPECT_TRUE(did_this.load());

    // A later call must keep the same arrays, since readers may still hold these pointers.
    const float* before[] = {zflanc2_filter.load(), zflanc3_filter.load(), zfmitch2_filter.load()};
    ZBuildZSampleFilters();
    EXPECT_EQ(before[0], zflanc2_filter.load());
    EXPECT_EQ(before[1], zflanc3_filter.load());
    EXPECT_EQ(before[2], zfmitch2_filter.load());
}

TEST(WarpFilterTables, EveryEntrySumsToOneAndLanczos3PadsWithZeros) {
    ZBuildZSampleFilters();
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.name);
        for (int py = 0; py < kWarpPhases; ++py)
            for (int px = 0; px < kWarpPhases; ++px) {
                const float* e = Entry(t, py, px);
                double sum = 0;
                for (int i = 0; i < t.taps * t.taps; ++i) sum += e[i];
                ASSERT_NEAR(sum, 1.0, 1e-6) << py << "," << px;
                for (int i = t.taps * t.taps; i < t.floatsPerEntry; ++i) ASSERT_EQ(e[i], 0.0f);
            }
    }
}

TEST(WarpFilterTables, LanczosPhaseZeroIsTheCentreTap) {
    ZBuildZSampleFilters();
    // Mitchell, at index 2, is left out because it blurs even at phase zero.
    for (int k = 0; k < 2; ++k) {
        const Table& t = kTables[k];
        SCOPED_TRACE(t.name);
        // The tap at offset 0: index 1 of 4, or index 2 of 6, as there is one more tap after the
        // centre than before it.
        const int centre = t.taps / 2 - 1;
        const float* e = Entry(t, 0, 0);
        for (int r = 0; r < t.taps; ++r)
            for (int c = 0; c < t.taps; ++c)
                EXPECT_NEAR(e[r * t.taps + c], r == centre && c == centre ? 1.0f : 0.0f, 1e-7f);
    }
}

TEST(WarpFilterTables, MitchellPhaseZeroSpreadsOverNeighbours) {
    ZBuildZSampleFilters();
    const float* e = Entry(kTables[2], 0, 0);
    const double side[4] = {1.0 / 18, 8.0 / 9, 1.0 / 18, 0};  // kernel at offsets -1, 0, 1, 2
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(e[r * 4 + c], side[r] * side[c], 1e-7) << r << "," << c;
    // Weights are products of the row and column values: 8/9 squared in the centre, 1/18 squared
    // in the corner.
    EXPECT_NEAR(e[1 * 4 + 1], 64.0 / 81, 1e-7);
    EXPECT_NEAR(e[0 * 4 + 0], 1.0 / 324, 1e-7);
    EXPECT_EQ(e[3 * 4 + 1], 0.0f);
}

TEST(WarpFilterTables, HalfPhaseIsSymmetric) {
    ZBuildZSampleFilters();
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.name);
        // Phase 32 puts the sample midway between the two middle taps, so the grid mirrors both
        // ways: with 6 taps, column 0 equals column 5.
        const float* e = Entry(t, 32, 32);
        for (int r = 0; r < t.taps; ++r)
            for (int c = 0; c < t.taps; ++c) {
                EXPECT_FLOAT_EQ(e[r * t.taps + c], e[r * t.taps + (t.taps - 1 - c)]);
                EXPECT_FLOAT_EQ(e[r * t.taps + c], e[(t.taps - 1 - r) * t.taps + c]);
            }
    }
}

}  // namespace
