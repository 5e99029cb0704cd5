#pragma once
// What every benchmark program starts before it measures: the core's process-wide tables and managers,
// made as the core's start-up makes them.

// The processor features, the resampling kernel tables, the lens-map and colour-map managers and
// max_threads; once per process. The worker pool, the log and the preferences stay each benchmark's own.
void StartBenchCore();

#include <benchmark/benchmark.h>

class ParallelServer;

// The benchmarks' worker pools, both made on first use: one worker first, then one per processor, so that
// ParallelServer::numThreads() (the last pool made) covers every thread index either hands out. threads 1
// gives the first, any other count the second. Never destroyed.
ParallelServer* BenchPool(int threads);

// StartBenchCore, then every registered Google Benchmark with the command line; main's exit code (1 for
// an argument the library does not know).
int RunBenchmarks(int argc, char** argv);

// Arguments (frames, points, threads: 1, then 0 for all processors) of single iterations timed in seconds,
// for the solver benchmarks: the 300-frame shot of 150 trackers, and the benchmarks' own shots of 200, 1000
// and 3000 frames.
void ShortShotOnBothPools(benchmark::internal::Benchmark* b);
void OwnShotsOnBothPools(benchmark::internal::Benchmark* b);

// For the runs beside a competing load: a lone thread there either gets a processor of its own or shares
// one, as the scheduler placed the load, and keeps that for the whole run, so one run says little. Each
// figure is reported as the median (and mean, spread) of five runs, each beside a fresh load.
void RepeatedBesideFreshLoads(benchmark::internal::Benchmark* b);
