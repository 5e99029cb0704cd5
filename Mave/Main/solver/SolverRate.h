#pragma once
// Seconds per performance-counter tick, shared by every solver clock (stage summary, trouble delay,
// timing marks, message refresh): 1 / QueryPerformanceFrequency, computed once by whichever comes
// first of the static initialiser, the run state and other users. Safe from any thread.

#include <cstdint>

// The rate, computing it when it is not yet set.
double SolverRate();

// The performance counter now, in ticks of SolverRate.
int64_t SolverClock();
