/*
 * Converts calendar dates to day numbers and Unix times to file times. The day arithmetic runs at
 * compile time to fix the distance between the two epochs, which both time sources then add.
 */
#include "Rin/FileTime.h"

#include <sys/time.h>

namespace {

constexpr int SerialDay(int year, int month, int day) {
    if (day < 1 || day > 31 || month < 1 || month > 12 || year == 0 || year < -4714) return 0;
    if (year == -4714 && (month < 11 || (month == 11 && day < 25))) return 0;
    // The missing year 0 is closed up, so year -1 becomes 4800, and the offset keeps y positive
    // for the divisions.
    int y = year + 4800 + (year < 0 ? 1 : 0);
    int m = month;
    // Years are counted from March, which puts the leap day at the end: January 1970 becomes month
    // 10 of 1969.
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        --y;
    }
    return day + (y / 100) * 146097 / 4 + ((y % 100) * 1461) / 4 + (153 * m + 2) / 5 - 32045;
}

// 2440588 - 2305814 = 134774 days.
constexpr int64_t kUnixEpochDays = SerialDay(1970, 1, 1) - SerialDay(1601, 1, 1);
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixToFileTicks = kUnixEpochDays * 86400 * kTicksPerSecond;
constexpr int64_t kUnixToFileSeconds = kUnixEpochDays * 86400;

_FILETIME Split(uint64_t ticks) {
    return _FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

int GregorianToSdn(int year, int month, int day) { return SerialDay(year, month, day); }

_FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // Nanoseconds below a full tick are cut off: 199 ns adds 1 tick.
    return Split(static_cast<uint64_t>(seconds * kTicksPerSecond + nanoseconds / 100 + kUnixToFileTicks));
}

void GetSystemTimeAsFileTime(_FILETIME* time) {
    timeval now;
    gettimeofday(&now, nullptr);
    *time = Split(static_cast<uint64_t>((now.tv_sec + kUnixToFileSeconds) * kTicksPerSecond +
                                        static_cast<int64_t>(now.tv_usec) * 10));
}

int CompareFileTime(const _FILETIME* a, const _FILETIME* b) {
    if (a->dwHighDateTime != b->dwHighDateTime) return a->dwHighDateTime < b->dwHighDateTime ? -1 : 1;
    if (a->dwLowDateTime != b->dwLowDateTime) return a->dwLowDateTime < b->dwLowDateTime ? -1 : 1;
    return 0;
}
