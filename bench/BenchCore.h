#pragma once
// What every benchmark program starts before it measures: the core's process-wide tables and managers,
// made as the core's start-up makes them.

// The processor features, the resampling kernel tables, the lens-map and colour-map managers and
// max_threads; once per process. The worker pool, the log and the preferences stay each benchmark's own.
void StartBenchCore();

// StartBenchCore, then every registered Google Benchmark with the command line; main's exit code (1 for
// an argument the library does not know).
int RunBenchmarks(int argc, char** argv);
