#include "BenchCore.h"

#include <benchmark/benchmark.h>

#include <mutex>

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

int RunBenchmarks(int argc, char** argv) {
    StartBenchCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
