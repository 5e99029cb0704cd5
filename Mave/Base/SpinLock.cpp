#include "Mave/Base/SpinLock.h"

#include <immintrin.h>

void myAcquireLock(MySpinLock& lock) {
    while (__atomic_fetch_or(&lock, 1, __ATOMIC_ACQUIRE) != 0) {
        while (__atomic_load_n(&lock, __ATOMIC_RELAXED) != 0) _mm_pause();
    }
}

void myReleaseLock(MySpinLock& lock) { __atomic_store_n(&lock, 0, __ATOMIC_RELEASE); }
