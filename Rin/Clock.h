#pragma once
// The high-resolution counter (a steady clock in nanoseconds) and sleeping. Safe from any thread.
// Elapsed seconds are counter differences times 1 / QueryPerformanceFrequency.

#include "Rin/RinTypes.h"

// Stores the counter and returns 1; 0 for a null pointer. Readings never decrease.
BOOL QueryPerformanceCounter(_LARGE_INTEGER* count);
// Stores the ticks per second and returns 1; 0 for a null pointer.
BOOL QueryPerformanceFrequency(_LARGE_INTEGER* frequency);
// Sleeps for the time; a signal ends the sleep early.
void Sleep(DWORD milliseconds);
