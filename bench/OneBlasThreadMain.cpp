// The main of the benchmarks beside Ceres: OpenBLAS on one thread, then every benchmark on the core's
// start-up.

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "BenchCore.h"

int main(int argc, char** argv) {
    // OpenBLAS reads its thread count when it loads.
    const char* blas = getenv("OPENBLAS_NUM_THREADS");
    if (!blas || strcmp(blas, "1") != 0) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    return RunBenchmarks(argc, argv);
}
