/*
 * Issues strictly increasing identities based on the system clock.
 */
#include "Mave/Main/scene/RUID.h"

#include <mutex>

#include "Rin/FileTime.h"

RUID RUID_high_water = 0;

RUID NewRUID() {
    static std::mutex guard;
    _FILETIME now;
    // The clock is read before the lock is taken, so a thread can arrive with an older time than
    // the last one issued; the comparison under the lock still gives it a larger identity.
    GetSystemTimeAsFileTime(&now);
    const RUID time =
        static_cast<RUID>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    std::lock_guard<std::mutex> hold(guard);
    // Three calls within one clock tick t, with a lower mark before them, yield t, t + 1 and t +
    // 2.
    RUID_high_water = time > RUID_high_water ? time : RUID_high_water + 1;
    return RUID_high_water;
}
