#pragma once
// A lock for sections of a few instructions: no fairness. A contended acquire spins for a few
// microseconds, then sleeps until the holder releases, so a waiter never burns the time of a holder
// that was preempted. Bit 0 is set while held; bit 1 while threads may sleep on it.

#include <cstdint>

typedef int32_t MySpinLock;  // 0 when free

void myAcquireLock(MySpinLock& lock);
void myReleaseLock(MySpinLock& lock);
