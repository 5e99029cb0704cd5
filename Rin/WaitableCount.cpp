/*
 * Both methods call FutexWake only when the old word carried the sleepers' mark, which Set clears
 * and Interrupt keeps.
 */
#include "Rin/WaitableCount.h"

#include <climits>

void WaitableCount::Set(uint32_t value) {
    if (word_.exchange(value, std::memory_order_seq_cst) & kSleepers) FutexWake(&word_, INT_MAX);
}

void WaitableCount::Interrupt() const {
    if (word_.fetch_xor(kInterruption) & kSleepers) FutexWake(&word_, INT_MAX);
}
