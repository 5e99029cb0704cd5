#pragma once
// Seconds per performance-counter tick, shared by every solver clock (stage summary, trouble delay,
// timing marks, message refresh): 1 / QueryPerformanceFrequency, computed once by whichever comes
// first of the static initialiser, the run state and other users. Safe from any thread.

// The rate, computing it when it is not yet set.
double SolverRate();
