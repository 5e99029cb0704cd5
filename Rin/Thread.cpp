/*
 * A pthread entry receives a single pointer, so the start function and its argument travel in a
 * heap record. The new thread frees that record; _beginthread frees it only when no thread was
 * created.
 */
#include "Rin/Thread.h"

#include <climits>

namespace {

struct ThreadStart {
    void (*start)(void*);
    void* argument;
};

void* RunThread(void* record) {
    // Copied and freed before the call, so nothing leaks if start ends the thread itself and does
    // not return.
    const ThreadStart start = *static_cast<ThreadStart*>(record);
    delete static_cast<ThreadStart*>(record);
    start.start(start.argument);
    return nullptr;
}

}  // namespace

int32_t _InterlockedIncrement(volatile int32_t* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t _InterlockedDecrement(volatile int32_t* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

uintptr_t _beginthread(void (*start)(void*), unsigned stackSize, void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return static_cast<uintptr_t>(-1);
    // The handle is dropped, so no one can join the thread and its resources must be released when
    // it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    ThreadStart* record = new ThreadStart{start, argument};
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, RunThread, record);
    pthread_attr_destroy(&attributes);
    if (failed) {
        delete record;
        return static_cast<uintptr_t>(-1);
    }
    return 0;
}

ourThreadID GetCurrentThreadId() { return ourThreadID{pthread_self()}; }

void setThreadDescription(uint64_t, const wchar_t*) {}
