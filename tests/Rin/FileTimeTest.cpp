/*
 * Checks file times, which count 100 ns ticks from 1601 in two 32-bit halves, and the day numbers
 * of Gregorian dates. Two helpers join and split the halves so that expectations can be written as
 * plain 64-bit numbers.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include "Rin/FileTime.h"

namespace {

uint64_t Ticks(const _FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

_FILETIME FromTicks(uint64_t ticks) { return {DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)}; }

TEST(FileTime, CompareUsesHighWordsFirst) {
    // The later time's low word is the smaller one: a carry into the high word.
    const _FILETIME early = FromTicks(0x1FFFFFFF0ull);
    // The sum is 0x200989670: the high word goes from 1 to 2 while the low word drops from
    // 0xFFFFFFF0 to 0x00989670.
    const _FILETIME late = FromTicks(0x1FFFFFFF0ull + 10000000);
    ASSERT_LT(late.dwLowDateTime, early.dwLowDateTime);
    EXPECT_EQ(CompareFileTime(&early, &late), -1);
    EXPECT_EQ(CompareFileTime(&late, &early), 1);
    EXPECT_EQ(CompareFileTime(&late, &late), 0);
}

TEST(FileTime, EpochsAndCurrentTime) {
    EXPECT_EQ(Ticks(FileTimeFromUnix(0, 0)), 134774ull * 864000000000ull);
    // One second is 10000000 ticks, and 999 ns are cut down to 9 ticks, not rounded to 10.
    EXPECT_EQ(Ticks(FileTimeFromUnix(1, 999)), 134774ull * 864000000000ull + 10000009);
    timeval now;
    gettimeofday(&now, nullptr);
    _FILETIME current;
    GetSystemTimeAsFileTime(&current);
    const uint64_t expected = Ticks(FileTimeFromUnix(now.tv_sec, now.tv_usec * 1000ll));
    // The clock was read for expected first, so current may be later, but by less than a second.
    EXPECT_GE(Ticks(current), expected);
    EXPECT_LT(Ticks(current), expected + 10000000ull);
}

TEST(FileTime, GregorianDayNumbers) {
    const struct {
        int year, month, day, sdn;
    } kCases[] = {
        {1970, 1, 1, 2440588}, {1601, 1, 1, 2305814}, {2000, 2, 29, 2451604}, {-4713, 1, 1, 38},
        {0, 5, 5, 0},          {2020, 13, 1, 0},      {2020, 1, 32, 0},       {-4714, 11, 24, 0},
        {-4714, 11, 25, 1},    {-4715, 12, 31, 0},    {1, 1, 1, 1721426},     {-1, 12, 31, 1721425},
    };
    // Impossible dates and dates before day 1 give 0. There is no year 0, so 31 December of year
    // -1 is directly followed by 1 January of year 1.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.year * 10000 + c.month * 100 + c.day);
        EXPECT_EQ(GregorianToSdn(c.year, c.month, c.day), c.sdn);
    }
}

}  // namespace
