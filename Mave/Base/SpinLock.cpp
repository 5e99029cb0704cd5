#include "Mave/Base/SpinLock.h"

#include <chrono>

#include "Rin/Futex.h"

namespace {

constexpr int32_t kHeld = 1;
constexpr int32_t kSleepers = 2;
// A holder that runs leaves a section of a few instructions well within this.
constexpr auto kSpinTime = std::chrono::microseconds(4);

bool TryTake(MySpinLock& lock) {
    int32_t expected = 0;
    return __atomic_compare_exchange_n(&lock, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

}  // namespace

void myAcquireLock(MySpinLock& lock) {
    if (TryTake(lock)) return;
    if (SpinFor(kSpinTime, [&] { return __atomic_load_n(&lock, __ATOMIC_RELAXED) == 0 && TryTake(lock); }))
        return;
    // Taken with the sleepers' bit set, as other threads may still sleep: the release then wakes one.
    while (__atomic_exchange_n(&lock, kHeld | kSleepers, __ATOMIC_ACQUIRE) != 0)
        FutexWait(&lock, static_cast<uint32_t>(kHeld | kSleepers));
}

void myReleaseLock(MySpinLock& lock) {
    if (__atomic_exchange_n(&lock, 0, __ATOMIC_RELEASE) & kSleepers) FutexWake(&lock, 1);
}
