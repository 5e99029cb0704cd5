#pragma once
// Threads and atomic counters.

#include <pthread.h>

#include <cstdint>

// Atomic, sequentially consistent increment or decrement; returns the new value.
int32_t _InterlockedIncrement(volatile int32_t* value);
int32_t _InterlockedDecrement(volatile int32_t* value);

// Starts a detached thread running start(argument); a nonzero stack size in bytes is applied
// (raised to the system's minimum). No handle is kept: returns 0 when the thread runs and
// (uintptr_t)-1 when it could not be started.
uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument);

// A thread's identity.
struct ourThreadID {
    pthread_t id;
    bool operator==(const ourThreadID& other) const { return pthread_equal(id, other.id) != 0; }
    bool operator!=(const ourThreadID& other) const { return !(*this == other); }
};

ourThreadID GetCurrentThreadId();

// Names a thread for debugging; does nothing on this platform.
void setThreadDescription(uint64_t thread, const wchar_t* name);
