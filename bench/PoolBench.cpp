// The latency of one pooled run on one worker per processor: a run of empty items, and of items that each
// keep a worker busy for 20 us (one item per worker, so 20 us is the ideal). The gap variants do 100 us of
// serial work between runs, long enough for idle workers to go back to sleep.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BenchCore.h"
#include "Mave/Base/ParallelServer.h"

namespace {

using Clock = std::chrono::steady_clock;

void BusyFor(std::chrono::microseconds time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) {
    }
}

class BusyTask : public ParallelTask {
  public:
    explicit BusyTask(std::chrono::microseconds perItem) : perItem_(perItem) {}
    void Run(int, int count, int) override { BusyFor(perItem_ * count); }

  private:
    std::chrono::microseconds perItem_;
};

ParallelServer& Pool() {
    static ParallelServer* const pool = new ParallelServer(max_threads);
    return *pool;
}

// One item per worker, each taking itemUs; gapUs of serial work between runs is left out of the time.
void PoolRun(benchmark::State& state, int itemUs, int gapUs) {
    ParallelServer& pool = Pool();
    const int workers = ParallelServer::numThreads();
    BusyTask task{std::chrono::microseconds(itemUs)};
    for (auto _ : state) {
        if (gapUs > 0) {
            state.PauseTiming();
            BusyFor(std::chrono::microseconds(gapUs));
            state.ResumeTiming();
        }
        pool.Run(&task, 0, workers, 1);
    }
    state.counters["workers"] = workers;
}

// Reported in microseconds with the fastest repetition beside the median: run with
// --benchmark_repetitions=5 on a shared machine.
void Timed(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

}  // namespace

BENCHMARK_CAPTURE(PoolRun, empty, 0, 0)->Apply(Timed);
BENCHMARK_CAPTURE(PoolRun, busy20us, 20, 0)->Apply(Timed);
BENCHMARK_CAPTURE(PoolRun, empty_gap100us, 0, 100)->Apply(Timed);
BENCHMARK_CAPTURE(PoolRun, busy20us_gap100us, 20, 100)->Apply(Timed);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
