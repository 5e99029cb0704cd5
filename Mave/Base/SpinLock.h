#pragma once
// A spin lock for sections of a few instructions: no fairness, no sleeping. Bit 0 is set while held.

#include <cstdint>

typedef int32_t MySpinLock;  // 0 when free

void myAcquireLock(MySpinLock& lock);
void myReleaseLock(MySpinLock& lock);
