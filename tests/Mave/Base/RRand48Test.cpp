/*
 * Checks the random number generator step by step against a plain 64-bit version of the same
 * recurrence, then the draws built on Next, and last the fixed sequence of the global generator.
 */
#include <gtest/gtest.h>

#include "Mave/Base/RRand48.h"

namespace {

// The same algorithm in 64-bit arithmetic, without Schrage's method.
struct Reference {
    int64_t s1, s2, y, table[32];
    Reference(int64_t a, int64_t b) {
        s2 = a;
        int64_t s = a;
        // The first eight steps, 39 to 32, land in slots 7 to 0 and are overwritten later, so they
        // only advance s.
        for (int k = 39; k >= 0; --k) table[k % 32] = s = 40014 * s % 2147483563;
        s1 = b;
        y = table[0];
    }
    int64_t Next() {
        s1 = 40014 * s1 % 2147483563;
        s2 = 40692 * s2 % 2147483399;
        // y is at most 2147483562, which is less than 32 * 67108862, so j stays within 0 to 31.
        const int j = static_cast<int>(y / 67108862);
        y = table[j] - s2;
        table[j] = s1;
        if (y < 1) y += 2147483562;
        return y;
    }
};

TEST(RRand48, MatchesThePlainRecurrenceAndStaysInRange) {
    for (const auto& seeds : {std::pair<int32_t, int32_t>{1, 1}, {12345, 67890}, {2147483562, 2000000000}}) {
        RRand48 generator(seeds.first, seeds.second);
        Reference reference(seeds.first, seeds.second);
        for (int i = 0; i < 20000; ++i) {
            const int32_t value = generator.Next();
            ASSERT_EQ(value, reference.Next()) << "step " << i;
            ASSERT_GE(value, 1);
            ASSERT_LE(value, 2147483562);
        }
    }
}

TEST(RRand48, UniformDrawsAndBips) {
    RRand48 a(424242, 99), b(424242, 99), c(424242, 99);
    for (int i = 0; i < 10000; ++i) {
        const double u = a.Uniform();
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    RRand48 d(424242, 99);
    for (int i = 0; i < 1000; ++i) {
        const int bip = b.Bip();
        ASSERT_EQ(bip, c.Bip());
        // One Bip takes two draws. The declarators run left to right, so u is the first and v the
        // second.
        const uint32_t u = static_cast<uint32_t>(d.Next()), v = static_cast<uint32_t>(d.Next());
        ASSERT_EQ(static_cast<uint32_t>(bip), (u << 1) ^ (v >> 1));
    }
}

TEST(RRand48, GlobalSeedsNeverChange) {
    // Machine tokens written by earlier builds are checked against this sequence.
    RRand48 copy = ransed;
    EXPECT_EQ(copy.Bip(), -333635584);
    EXPECT_EQ(copy.Bip(), -878764702);
}

}  // namespace
