/*
 * Sets up the core once per process, supplies argument sets and worker pools to the benchmarks,
 * and runs them. RunBenchmarks does the setup first, since BenchPool depends on max_threads.
 */
#include "BenchCore.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <mutex>
#include <utility>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/lens/WarpFilterTables.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/tracker/InteRgn.h"

void StartBenchCore() {
    static std::once_flag once;
    std::call_once(once, [] {
        CheckCPUFeatures();
        BuildLanc2Filter();
        BuildLanc3Filter();
        BuildMitch2Filter();
        ZBuildZSampleFilters();
        InteRgnSetup();
        InitLensManager();
        if (!colormap_manager) colormap_manager = new ColorMapManager;  // never destroyed, as in the core
        colormap_manager->UpdatedMaps();
        CheckMaxThreads();
    });
}

ParallelServer* BenchPool(int threads) {
    // Both statics are initialised at the first call, whatever threads is, and max_threads is not
    // read again later.
    static ParallelServer* one = new ParallelServer(1);
    static ParallelServer* all = new ParallelServer(max_threads);
    return threads == 1 ? one : all;
}

namespace {

void OnBothPools(benchmark::internal::Benchmark* b, std::initializer_list<std::pair<int, int>> shots) {
    // The shot {200, 150} becomes the runs {200, 150, 1} and {200, 150, 0}.
    for (const auto& shot : shots)
        for (int threads : {1, 0}) b->Args({shot.first, shot.second, threads});
    // The fixed count stops the library from repeating a long solve to fill its minimum time.
    b->Iterations(1)->Unit(benchmark::kSecond);
}

}  // namespace

void ShortShotOnBothPools(benchmark::internal::Benchmark* b) { OnBothPools(b, {{300, 150}}); }

void OwnShotsOnBothPools(benchmark::internal::Benchmark* b) {
    OnBothPools(b, {{200, 150}, {1000, 600}, {3000, 1500}});
}

void RepeatedBesideFreshLoads(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

int RunBenchmarks(int argc, char** argv) {
    StartBenchCore();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so anything left after the program name
    // is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
