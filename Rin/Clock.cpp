/*
 * Reads the monotonic clock and sleeps, converting between seconds, milliseconds and nanoseconds.
 */
#include "Rin/Clock.h"

#include <time.h>

namespace {

constexpr int64_t kTicksPerSecond = 1000000000;

}  // namespace

BOOL QueryPerformanceCounter(_LARGE_INTEGER* count) {
    if (!count) return 0;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 5 ns give 2000000005 ticks.
    count->QuadPart = static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec;
    return 1;
}

BOOL QueryPerformanceFrequency(_LARGE_INTEGER* frequency) {
    if (!frequency) return 0;
    frequency->QuadPart = kTicksPerSecond;
    return 1;
}

void Sleep(DWORD milliseconds) {
    timespec duration;
    duration.tv_sec = milliseconds / 1000;
    // nanosleep needs the nanosecond part below one second, so 1500 ms becomes 1 s and 500000000
    // ns.
    duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    nanosleep(&duration, nullptr);
}
