// The main of the benchmarks beside Ceres: OpenBLAS on one thread, max_threads set, the colour-map manager
// that scenes' shot caches need (as the core's start-up makes it), then every benchmark.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/preproc/ColorMapManager.h"

int main(int argc, char** argv) {
    // OpenBLAS reads its thread count when it loads.
    const char* blas = getenv("OPENBLAS_NUM_THREADS");
    if (!blas || strcmp(blas, "1") != 0) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    CheckMaxThreads();
    colormap_manager = new ColorMapManager;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
