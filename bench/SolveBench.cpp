// The whole solve from scratch of the bundle benchmark's synthetic shots: camera 0 in solve mode Auto on a
// fixed lens of unknown field of view with its distortion solved, the shot's trackers and nothing else,
// solved by PassThruPhase::Run on all processors. Beside it, Ceres Solver's bundle adjustment of the same
// problem from the shot's perturbed start (the faster of SPARSE_SCHUR and SPARSE_NORMAL_CHOLESKY, all
// processors, one BLAS thread), timed to the larger of the two solvers' final RMS errors plus 0.01
// percent. "solve / BA" is the solve's wall time over Ceres' time; the solve also seeds and grows, so the
// multiple is a figure to watch, not a ratio to pass. The loaded runs solve five times, on one thread and
// on all processors, each beside a fresh competing load of one busy-looping process per processor; Ceres then
// runs on as many threads after the load has stopped. The shot of 300 frames misses a fifth of its
// observations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCore.h"
#include "CeresBundle.h"
#include "CompetingLoad.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "SyntheticShot.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

constexpr int kObjectRoot = 3;
constexpr int kLensModeField = 11;
constexpr int kCalcDistortField = 13;
constexpr int kSolvedKey = 0;
constexpr int kKeyFound = 2;

// The shot's observations as the only input of a solve.
void WriteScene(const Shot& shot, SolverScene& scene) {
    const ObjTrace& cam = *shot.run->objects[0];
    scene.Range(0, 0, cam.nFrames - 1);
    scene.SetI(kObjectRoot, 0, kLensModeField, kLensFixed);
    scene.SetI(kObjectRoot, 0, kCalcDistortField, 1);
    scene.Mode(0, kSolveAuto);
    for (const auto& p : cam.points) {
        const TkInt t = scene.app.NewTracker(0);
        for (int f = shot.trackStart[p->tracker]; f < shot.trackEnd[p->tracker]; ++f) {
            if (!p->Observed(f)) continue;
            scene.app.SetTrackerEnable(t, f, 1);
            scene.app.SetTrackerHistory(t, f, 7, {p->U(f), p->V(f)}, 1, 0);
        }
    }
}

// Frames that see fewer than four of the shot's trackers, which no solve can place.
int SparseFrames(const Shot& shot) {
    const ObjTrace& cam = *shot.run->objects[0];
    std::vector<int> seen(cam.nFrames);
    for (const auto& p : cam.points)
        for (int f = shot.trackStart[p->tracker]; f < shot.trackEnd[p->tracker]; ++f)
            seen[f] += p->Observed(f);
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](int n) { return n < 4; }));
}

int SolvedFrames(LeafPhase& scene, int frames) {
    int solved = 0;
    for (int f = 0; f < frames; ++f) {
        HexKey key{};
        if (scene.GetObjHex(0, f, key, kSolvedKey) == kKeyFound) ++solved;
    }
    return solved;
}

// Arguments frames and points; a load runs beside each solve.
void Solve(benchmark::State& state, int threads, bool loaded, int gapPercent) {
    const int frames = static_cast<int>(state.range(0)), points = static_cast<int>(state.range(1));
    task_server = BenchPool(threads);
    for (auto _ : state) {
        state.PauseTiming();
        const Shot shot(frames, points, 17u, gapPercent);
        std::unique_ptr<CompetingLoad> load(loaded ? new CompetingLoad : nullptr);
        SolverScene scene;
        WriteScene(shot, scene);
        PassThruPhase solve(&scene.app);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const int ok = solve.Run();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const std::string note = LoadNote(load.get());
        load.reset();
        const CeresTime ceres = FastestCeres(shot, threads, 0);
        const double hpix = scene.phase.GetSolverSceneError(0);
        double fov = 0;
        scene.phase.GetObjSolveFOV(0, 0, fov);
        const double k = scene.phase.GetObjDistort(0);
        const int solved = SolvedFrames(scene.phase, frames);
        state.counters["solve_s"] = seconds;
        state.counters["ceres_s"] = ceres.seconds;
        state.counters["solve / BA"] = seconds / ceres.seconds;
        state.counters["hpix"] = hpix;
        printf(
            "frames %d points %d threads %d%s: solve %s in %.3f s, %.4f hpix, %d of %d frames (%d see under "
            "4 "
            "trackers), fov %.3f deg (truth %.0f), k %.4f (truth %.2f); Ceres BA %s %.3f s (%.4f hpix); "
            "solve / BA %.1f\n",
            frames, points, threads, note.c_str(), ok ? "succeeded" : "FAILED", seconds, hpix, solved, frames,
            SparseFrames(shot), fov * 180 / M_PI, kShotFovDeg, k, kShotK, ceres.solver, ceres.seconds,
            ceres.hpix, seconds / ceres.seconds);
        state.ResumeTiming();
    }
}

void BM_Solve(benchmark::State& state) { Solve(state, max_threads, false, 0); }

// A third argument: threads, 1 or 0 for all processors.
void BM_SolveOn(benchmark::State& state, bool loaded, int gapPercent) {
    Solve(state, state.range(2) == 1 ? 1 : max_threads, loaded, gapPercent);
}

}  // namespace

// On all processors.
BENCHMARK(BM_Solve)
    ->Args({200, 150})
    ->Args({1000, 600})
    ->Args({3000, 1500})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SolveOn, gaps, false, 20)->Apply(ShortShotOnBothPools);
BENCHMARK_CAPTURE(BM_SolveOn, loaded_gaps, true, 20)
    ->Apply(ShortShotOnBothPools)
    ->Apply(RepeatedBesideFreshLoads);
BENCHMARK_CAPTURE(BM_SolveOn, loaded, true, 0)->Apply(OwnShotsOnBothPools)->Apply(RepeatedBesideFreshLoads);
