/*
 * Issues the futex system call directly and drops its result, so timeout, mismatch and wake-up
 * look alike to callers.
 */
#include "Rin/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void FutexWait(const void* word, uint32_t expected, const timespec* timeout) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void FutexWake(const void* word, int count) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}
