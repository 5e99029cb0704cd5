#include <gtest/gtest.h>

#include "libquorvista/SourceRowCache.h"

namespace {

using QuorvistaLib::SourceRowCache;

TEST(SourceRowCache, ARowIsClaimedOnceAndReadOnlyWhenPublished) {
    SourceRowCache cache(5, 3);
    ASSERT_EQ(cache.width(), 5);
    EXPECT_EQ(cache.row(1), nullptr);
    float* row = cache.claim(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(cache.claim(1), nullptr);
    EXPECT_EQ(cache.row(1), nullptr);
    for (int i = 0; i < 10; ++i) row[i] = float(i);
    cache.publish(1);
    ASSERT_EQ(cache.row(1), row);
    EXPECT_EQ(cache.row(1)[9], 9.0f);
    EXPECT_EQ(cache.claim(1), nullptr);
    for (int y : {-1, 3}) {
        EXPECT_EQ(cache.row(y), nullptr);
        EXPECT_EQ(cache.claim(y), nullptr);
    }
}

TEST(SourceRowCache, DegenerateOrHugeSizesCacheNothing) {
    const struct { int width, height; } kSizes[] = {{0, 4}, {4, -1}, {1 << 14, 1 << 13}};
    for (const auto& s : kSizes) {
        SourceRowCache cache(s.width, s.height);
        EXPECT_EQ(cache.width(), 0);
        EXPECT_EQ(cache.claim(0), nullptr);
        EXPECT_EQ(cache.row(0), nullptr);
    }
}

}  // namespace
