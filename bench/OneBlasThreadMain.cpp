// The main of the benchmarks beside Ceres: OpenBLAS on one thread, max_threads set, then every benchmark.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Mave/Base/ParallelServer.h"

int main(int argc, char** argv) {
    // OpenBLAS reads its thread count when it loads.
    const char* blas = getenv("OPENBLAS_NUM_THREADS");
    if (!blas || strcmp(blas, "1") != 0) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    CheckMaxThreads();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
