// A whole bundle adjustment of a synthetic shot (1920 x 1080, tracks 20 to 80 frames long, 0.5 px
// noise, a perturbed start; the lens solves its focal factor and classic distortion) by Crank::Bundle,
// beside Ceres Solver on the same problem from the same start in the same run. Ceres gets the faster of
// SPARSE_SCHUR and SPARSE_NORMAL_CHOLESKY, the same thread count, and one BLAS thread. Both are timed to
// the same final RMS error (the larger of the two finals, plus 0.01 percent); "ratio" is Ceres' time
// over ours, above 1 when we are faster. The loaded runs time ours five times, each beside a fresh
// competing load of one busy-looping process per processor; Ceres runs after the load has stopped. The shot
// of 300 frames misses a fifth of its observations.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchCore.h"
#include "CeresBundle.h"
#include "CompetingLoad.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/Crank.h"
#include "Rin/Clock.h"
#include "SyntheticShot.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Ours, recording the error after every iteration message.
Trajectory SolveWithBundle(Shot& shot) {
    Trajectory trace;
    const ObjTrace& cam = *shot.run->objects[0];
    Clock::time_point start;
    shot.s.app.messageCallback = [&](const std::string& m) {
        // The iteration lines follow a measurement of the error.
        if (m.find("Iterations, ") == std::string::npos &&
            m.find("Optimization complete") == std::string::npos)
            return;
        trace.seconds.push_back(Seconds(start));
        trace.hpix.push_back(cam.hpixError);
    };
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    shot.run->growthStart = now.QuadPart;
    start = Clock::now();
    const int ok = shot.run->Bundle();
    trace.seconds.push_back(Seconds(start));
    trace.hpix.push_back(ok ? cam.hpixError : INFINITY);
    shot.s.app.messageCallback = nullptr;
    return trace;
}

// Arguments frames, points and threads (1, or 0 for all processors); a load runs beside each solve.
void BM_BundleOn(benchmark::State& state, bool loaded, int gapPercent) {
    const int frames = static_cast<int>(state.range(0)), points = static_cast<int>(state.range(1));
    const int threads = state.range(2) == 1 ? 1 : max_threads;
    task_server = BenchPool(threads);
    for (auto _ : state) {
        state.PauseTiming();
        Shot ours(frames, points, 17u, gapPercent);
        const Shot reference(frames, points, 17u, gapPercent);
        std::unique_ptr<CompetingLoad> load(loaded ? new CompetingLoad : nullptr);
        state.ResumeTiming();
        const Trajectory mine = SolveWithBundle(ours);
        state.PauseTiming();
        const std::string note = LoadNote(load.get());
        load.reset();
        const CeresTime best = FastestCeres(reference, threads, mine.Final());
        const double ourTime = mine.TimeTo(best.target);
        state.counters["ours_s"] = ourTime;
        state.counters["ceres_s"] = best.seconds;
        state.counters["ratio"] = best.seconds / ourTime;
        state.counters["hpix_ours"] = mine.Final();
        state.counters["hpix_ceres"] = best.hpix;
        printf(
            "frames %d points %d threads %d%s: ours %.3f s (%.4f hpix), Ceres %s %.3f s (%.4f hpix), ratio "
            "%.2f\n",
            frames, points, threads, note.c_str(), ourTime, mine.Final(), best.solver, best.seconds,
            best.hpix, best.seconds / ourTime);
        state.ResumeTiming();
    }
}

void BM_Bundle(benchmark::State& state) { BM_BundleOn(state, false, 0); }

}  // namespace

// One thread first: a pool of one worker, then the pool of all processors.
BENCHMARK(BM_Bundle)
    ->Args({200, 150, 1})
    ->Args({1000, 600, 1})
    ->Args({3000, 1500, 1})
    ->Args({200, 150, 0})
    ->Args({1000, 600, 0})
    ->Args({3000, 1500, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_BundleOn, gaps, false, 20)->Apply(ShortShotOnBothPools);
BENCHMARK_CAPTURE(BM_BundleOn, loaded_gaps, true, 20)
    ->Apply(ShortShotOnBothPools)
    ->Apply(RepeatedBesideFreshLoads);
BENCHMARK_CAPTURE(BM_BundleOn, loaded, true, 0)->Apply(OwnShotsOnBothPools)->Apply(RepeatedBesideFreshLoads);
