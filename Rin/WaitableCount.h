#pragma once
// A count that one thread at a time sets and other threads wait for: a waiter spins for a few
// microseconds, then sleeps until the count changes. A waiter also gives up when a stop condition of its
// own holds; whoever makes such a condition true calls Interrupt on every count waited for, which wakes
// the sleepers to test it. Safe from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "Rin/Futex.h"

class WaitableCount {
  public:
    // Counts go up to kMaxCount.
    static constexpr uint32_t kMaxCount = (1u << 30) - 1;

    // Sets the count to value (at most kMaxCount; release) and wakes its sleepers.
    void Set(uint32_t value);

    // True once the count equals value (acquire), false as soon as stopped() holds instead.
    template <class Stopped>
    bool WaitFor(uint32_t value, Stopped stopped) const;

    // Wakes the sleepers to test their stop conditions; call after making one hold.
    void Interrupt() const;

  private:
    static constexpr uint32_t kSleepers = 1u << 30;      // set by a waiter about to sleep
    static constexpr uint32_t kInterruption = 1u << 31;  // flipped by each Interrupt
    static constexpr auto kSpinTime = std::chrono::microseconds(20);

    bool Reached(uint32_t value) const {
        return (word_.load(std::memory_order_acquire) & kMaxCount) == value;
    }

    mutable std::atomic<uint32_t> word_{0};
};

template <class Stopped>
bool WaitableCount::WaitFor(uint32_t value, Stopped stopped) const {
    if (SpinFor(kSpinTime, [&] { return Reached(value) || stopped(); })) return Reached(value);
    for (;;) {
        // The mark, then the stop test. Interrupt makes the condition true, then changes the word: when it
        // comes after the mark, the sleep below ends or never begins; else the mark sees the condition.
        const uint32_t word = word_.fetch_or(kSleepers) | kSleepers;
        if ((word & kMaxCount) == value) return true;
        if (stopped()) return false;
        FutexWait(&word_, word);
    }
}
