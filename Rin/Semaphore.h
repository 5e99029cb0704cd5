#pragma once
// Semaphores and auto-reset events as handles; both are counting semaphores whose count is not
// bounded by the maximum given (signals beyond 2^32 - 1 pending ones are dropped). Waits poll for up
// to 20 microseconds before they sleep. Safe from any thread; close a handle only when no thread waits
// on it (a signal does not touch the semaphore once a waiter can see it).

#include "Rin/Handle.h"

// A semaphore whose count starts at initialCount. Security, maximum and name are ignored.
HANDLE CreateSemaphore(void* security, int initialCount, int maximumCount, const char* name);

// Signals the semaphore count times (nothing for count <= 0) and returns 1; 0 for a handle that is
// no semaphore. Reporting the previous count is not supported: pass null.
BOOL ReleaseSemaphore(HANDLE semaphore, int count, int* previousCount);

// An auto-reset event: a semaphore starting at 0, signalled once when initially signalled.
// Manual-reset events are not supported (pass false). Security and name are ignored.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initiallySignalled, const char* name);

// Waits for a semaphore or event and takes one signal: WAIT_OBJECT_0, or WAIT_TIMEOUT when a
// finite timeout in milliseconds expires first (INFINITE waits for ever). WAIT_OBJECT_0 for a null
// handle; WAIT_FAILED at once for file and search handles.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
