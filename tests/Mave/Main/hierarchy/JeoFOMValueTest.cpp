/*
 * Checks how weighted samples add up to a sum and a count, and how two sets are cut down to the
 * samples they share. Tests fill the pairs with SetPair, where a weight of 0 leaves a sample out,
 * and read totals through Net. Elements keep results between calls, so pairs edited after a match
 * need Invalidate first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mave/Main/hierarchy/JeoFOMValue.h"

namespace {

// The extra slot keeps scratch non-empty for an element without samples.
JeoSumCount Net(JeoFOMElement& e) {
    std::vector<JeoSumCount> scratch(size_t(e.n) + 1);
    JeoSumCount out;
    e.NetValue(out, scratch.data());
    return out;
}

// Values and weights alternate: sample k has its value at 2k and its weight at 2k + 1.
void SetPair(JeoFOMElement& e, int k, double value, double weight) {
    e.pairs[2 * k] = value;
    e.pairs[2 * k + 1] = weight;
}

TEST(JeoFOMElement, NetValueAddsInTreeOrder) {
    // Sequential addition would lose every 1 against 1e16; the tree adds pair 4096 onto pair 0 first.
    JeoFOMElement e;
    ASSERT_TRUE(e.Resize(4097));
    for (int k = 0; k < e.n; ++k) SetPair(e, k, 1.0, 1.0);
    SetPair(e, 0, 1e16, 1.0);
    SetPair(e, 4096, -1e16, 1.0);
    const JeoSumCount net = Net(e);
    // The two large values cancel and leave 4097 - 2 = 4095 ones. Doubles near 1e16 are 2 apart,
    // so 1e16 + 1 rounds back to 1e16.
    EXPECT_EQ(net.sum, 4095.0);
    EXPECT_EQ(net.count, 4097.0);
}

TEST(JeoFOMElement, NetValuePenalty) {
    const struct {
        const char* name;
        int n;
        int weighted;  // samples with pair (1, 1); the rest (0, 0)
        double penalty;
        double sum, count;
    } kCases[] = {
        {"one sample", 1, 1, 0, 1, 1},
        {"no samples, no penalty", 0, 0, 0, 0, 1},
        {"no samples, penalty", 0, 0, 3, 9, 1},
        {"all weights 0, penalty", 5, 0, 3, 9, 1},
        {"eight samples, penalty", 8, 8, 0.5, 8 + 0.25 * 4, 8 + 4},
    };
    // The penalty enters squared: with eight samples, 0.5 adds 0.25 at weight 4, giving 9 over 12.
    // With no weight at all the count is 1, so dividing by it stays possible.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        JeoFOMElement e;
        ASSERT_TRUE(e.Resize(c.n));
        for (int k = 0; k < c.weighted; ++k) SetPair(e, k, 1, 1);
        e.penalty = c.penalty;
        const JeoSumCount net = Net(e);
        EXPECT_DOUBLE_EQ(net.sum, c.sum);
        EXPECT_DOUBLE_EQ(net.count, c.count);
    }
}

TEST(JeoFOMElement, EmptyElementIgnoresItsCache) {
    JeoFOMElement e;
    ASSERT_TRUE(e.Resize(0));
    // Fills the cache while the penalty is 0; the later penalty must count without Invalidate.
    Net(e);
    e.penalty = 2;
    EXPECT_DOUBLE_EQ(Net(e).sum, 4.0);
}

TEST(JeoFOMElement, MakeMatchKeepsOnlyCommonSamples) {
    JeoFOMElement a, b;
    ASSERT_TRUE(a.Resize(130));
    ASSERT_TRUE(b.Resize(130));
    for (int k = 0; k < 130; ++k) {
        SetPair(a, k, 1, 1);
        SetPair(b, k, 2, 1);
    }
    EXPECT_EQ(a.MakeMatch(&b), 0);
    Net(a);
    Net(b);
    // The counts stay valid after a match, so these changes are seen only once they are recounted.
    SetPair(a, 3, 0, 0);
    SetPair(b, 129, 0, 0);
    a.Invalidate();
    b.Invalidate();
    // Bit 1 says that a lost samples and bit 2 that b did. Samples 3 and 129 drop out of both,
    // leaving 128.
    EXPECT_EQ(a.MakeMatch(&b), 3);
    EXPECT_EQ(a.validCount, 128);
    EXPECT_EQ(b.validCount, 128);
    EXPECT_EQ(a.pairs[2 * 129 + 1], 0.0);
    EXPECT_EQ(b.pairs[2 * 3 + 1], 0.0);
    EXPECT_DOUBLE_EQ(Net(a).sum, 128.0);
    EXPECT_DOUBLE_EQ(Net(b).sum, 256.0);
    EXPECT_EQ(a.MakeMatch(&b), 0);
}

TEST(JeoFOMValue, MatchDropsTheValueOfTheSideThatLostSamples) {
    JeoFOMValue a, b;
    ASSERT_TRUE(a.Build({2, 0}));
    ASSERT_TRUE(b.Build({2, 0}));
    SetPair(*a.elements[0], 0, 1, 1);
    SetPair(*a.elements[0], 1, 1, 1);
    SetPair(*b.elements[0], 0, 1, 1);
    a.valid = b.valid = 1;
    // a has samples 0 and 1, b only 0, so a alone loses one.
    EXPECT_EQ(a.MakeMatch(b), 1);
    EXPECT_EQ(a.valid, 0);
    EXPECT_EQ(b.valid, 1);
}

}  // namespace
