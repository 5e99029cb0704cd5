#pragma once
// Sleeping on a 32-bit word and waking its sleepers: the kernel's futex, private to the process, and the
// short spin that comes before every sleep. A sleep may end without a wake-up (a signal, a spurious
// return): callers re-check what they wait for.

#include <immintrin.h>

#include <chrono>
#include <cstdint>
#include <ctime>

// Sleeps while the word at word holds expected (tested atomically with going to sleep) until a wake-up,
// or until timeout (null: none) passes.
void FutexWait(const void* word, uint32_t expected, const timespec* timeout = nullptr);

// Wakes up to count sleepers of the word at word.
void FutexWake(const void* word, int count);

// Polls ready() with a pause between polls for about limit; true as soon as it holds, false when the
// time is up. A waiter spins this long before it sleeps: a wait that ends soon costs no sleep and wake-up,
// and a longer one yields its processor for good instead of taking turns with the thread it waits for.
template <class Ready>
bool SpinFor(std::chrono::nanoseconds limit, Ready ready) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + limit;
    do {
        for (int i = 0; i < 8; ++i) {
            if (ready()) return true;
            _mm_pause();
        }
    } while (Clock::now() < end);
    return ready();
}
