/*
 * Checks a cache of rows that hold two floats for each column, 2 * width in all. A row enters
 * either by store, which copies it at once, or by claim, which hands out the row's own storage to
 * fill and then publish. Both routes end in row, which gives null until the data is complete.
 */
#include <gtest/gtest.h>

#include <vector>

#include "libquorvista/SourceRowCache.h"

namespace {

using QuorvistaLib::SourceRowCache;

TEST(SourceRowCache, ARowIsStoredOnceAndReadOnlyWhenStored) {
    SourceRowCache cache(5, 3);
    ASSERT_EQ(cache.width(), 5);
    EXPECT_EQ(cache.row(1), nullptr);
    std::vector<float> first(10), second(10, -1.0f);
    for (int i = 0; i < 10; ++i) first[i] = float(i);
    cache.store(1, first.data());
    ASSERT_NE(cache.row(1), nullptr);
    cache.store(1, second.data());  // a stored row never changes
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.row(1)[i], float(i));
    EXPECT_EQ(cache.row(0), nullptr);
    // The cache has rows 0 to 2, so -1 and 3 are the nearest numbers outside it on either side.
    for (int y : {-1, 3}) {
        cache.store(y, first.data());
        EXPECT_EQ(cache.row(y), nullptr);
    }
}

// A claimed row is read only once published, and is handed to one claimer only.
TEST(SourceRowCache, AClaimedRowIsReadOnlyWhenPublished) {
    SourceRowCache cache(4, 2);
    float* row = cache.claim(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(cache.claim(1), nullptr);
    const std::vector<float> other(8, -1.0f);
    // The claim already owns row 1, so a store in between must not make it readable.
    cache.store(1, other.data());
    EXPECT_EQ(cache.row(1), nullptr);
    for (int i = 0; i < 8; ++i) row[i] = float(i);
    cache.publish(1);
    // The same pointer comes back: publishing makes the claimed storage visible in place, without
    // a copy.
    ASSERT_EQ(cache.row(1), row);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cache.row(1)[i], float(i));
    for (int y : {-1, 2}) EXPECT_EQ(cache.claim(y), nullptr);
}

// Rows of every length and alignment are copied whole, also into storage kept from a released cache.
TEST(SourceRowCache, RowsAreCopiedWholeIntoNewAndKeptStorage) {
    for (int pass = 0; pass < 2; ++pass)
        for (int width : {1, 3, 1001, 1 << 11}) {
            const int height = 600;
            SourceRowCache cache(width, height);
            ASSERT_EQ(cache.width(), width);
            std::vector<float> row(2 * size_t(width));
            for (int y : {0, 1, height - 1}) {
                // The largest value, 599 * 7 + 4095 = 8288, is a whole number that a float holds
                // exactly, so exact comparison is fair.
                for (size_t i = 0; i < row.size(); ++i) row[i] = float(y * 7 + int(i));
                cache.store(y, row.data());
                const float* got = cache.row(y);
                ASSERT_NE(got, nullptr);
                for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(got[i], row[i]) << width << " " << y << " " << i;
            }
        }
}

TEST(SourceRowCache, DegenerateOrHugeSizesCacheNothing) {
    // The last size would need 2^27 columns of 8 bytes each, 1 GiB.
    const struct { int width, height; } kSizes[] = {{0, 4}, {4, -1}, {1 << 14, 1 << 13}};
    // Eight floats are far fewer than a row 16384 wide has, so store must return without reading a
    // whole row.
    const std::vector<float> row(8);
    for (const auto& s : kSizes) {
        SourceRowCache cache(s.width, s.height);
        EXPECT_EQ(cache.width(), 0);
        cache.store(0, row.data());
        EXPECT_EQ(cache.row(0), nullptr);
    }
}

}  // namespace
