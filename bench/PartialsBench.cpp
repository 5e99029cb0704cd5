// The measurement pass of one bundle step on a 3000-frame camera shot: 300 trackers, each seen on 500
// frames (50 a frame), one frame block per frame, on the calling thread and on a pool of six workers,
// with the classic lens and an advanced one (items per second = observations per second).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "BenchCore.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

constexpr int kFrames = 3000;
constexpr int kTrackers = 300;
constexpr int kSeen = 500;
// With kSeen at 500, tracker t covers frames 10t to 10t + 499, so from frame 490 on 50 trackers
// overlap on each frame. Those after tracker 250 are cut short by the end of the shot, which
// leaves 137750 observations in all.
constexpr int kStep = 10;  // tracker t is seen from frame kStep·t on

// The fill is explicit so that the zeros do not depend on what SetSize leaves in the storage.
void Zero(Matrix& m, int64_t r, int64_t c) {
    m.SetSize(r, c);
    std::fill(m.data, m.data + r * c, 0.0);
}

Rot3 Pan(double a) {
    Rot3 r = Rot3Identity();
    r.m[0][0] = r.m[2][2] = std::cos(a);
    r.m[0][2] = std::sin(a);
    r.m[2][0] = -std::sin(a);
    return r;
}

// The shot, its traces and its bundle layout.
struct Shot {
    // The scene has to be complete before the Crank is built on its phase. The solver state is
    // then written straight into the traces: active flags, poses, observations and column numbers.
    // LayOut comes last because it sizes its matrices from lensColumnCount.
    explicit Shot(int lensType) {
        scene.Range(0, 0, kFrames - 1);
        if (lensType != kLensClassic) {
            scene.SetI(3, 0, 138, lensType);
            scene.app.ResetObjAdvLensParms(0, 1);
            for (int n = 0; n < AdvLensCoefficientCount(lensType); ++n) {
                const int8_t mode = kParmFixed;
                scene.app.Set(DT_CHAR, &mode, 1, 3, 0, 139, n);
            }
        }
        for (int t = 0; t < kTrackers; ++t) scene.AddTracker(0, {kStep * t, kStep * t + 1});
        run = std::make_unique<Crank>(&scene.phase, &scene.stop);
        LensTrace& L = *run->lenses[0];
        ObjTrace& cam = *run->objects[0];
        L.inUse = 1;
        L.focalActive.assign(L.nFrames, 1);
        // The unknowns are ordered with three columns per point first, 0 to 899, then the lens
        // columns from 900.
        L.lensBase = 3 * kTrackers;
        int a = 0;
        L.focalColumn = a++;
        if (lensType == kLensClassic) {
            L.model.k = 0.02;
            L.kColumn = a++;
        } else {
            for (auto& c : L.coeffs) c->keys[0].column = a++;
        }
        L.lensColumnCount = a;
        cam.isSolved = 1;
        cam.frameActive.assign(cam.nFrames, 1);
        cam.errScale = 1.0 / kFrames;
        for (int f = 0; f < kFrames; ++f) {
            cam.rot[f] = Pan(0.0005 * f);
            cam.pos[f] = {0.01 * f, 0, 0};
            cam.frameBlock[f] = f;
            cam.frameBlockCol[f] = 0;
        }
        for (int t = 0; t < kTrackers; ++t) {
            PtTrace& pt = *cam.points[t];
            // The point is placed 5 units ahead of the camera at the middle of its span, so it
            // stays near the view while the camera pans. Late trackers are clamped: t = 299 would
            // give 3240 and takes frame 2999.
            const int centre = std::min(kStep * t + kSeen / 2, kFrames - 1);
            const Vector ahead = Transposed(cam.rot[centre]) * Vector{0.002 * (t % 17) - 0.016, 0.003 * (t % 11) - 0.015, -5};
            pt.cur = {cam.pos[centre].x + ahead.x, ahead.y, ahead.z};
            pt.active = 1;
            pt.pointColumn = 3 * t;
            // Clearing first leaves the third value at 0 on frames outside the span; it is 1 only
            // where the tracker is seen.
            std::fill(pt.obs.begin(), pt.obs.end(), 0.0f);
            for (int f = kStep * t; f < std::min(kStep * t + kSeen, kFrames); ++f) {
                pt.obs[3 * f] = 0.01f * (f % 7);
                pt.obs[3 * f + 1] = -0.01f * (f % 5);
                pt.obs[3 * f + 2] = 1;
                ++observations;
            }
        }
        LayOut(L);
    }

    void LayOut(LensTrace& L) {
        Crank& c = *run;
        const int P = 3 * kTrackers, G = L.lensColumnCount, N = P + G;
        c.pointUnknowns = P;
        c.reducedUnknowns = N;
        c.blockCount = kFrames;
        for (auto* blocks : {&c.blockDiag, &c.blockPointCoupling, &c.blockGlobalCoupling, &c.blockRhs})
            *blocks = std::make_unique<Matrix[]>(kFrames);
        c.blockFirstColumn.resize(kFrames);
        c.blockMembers.assign(kFrames, {});
        for (int f = 0; f < kFrames; ++f) {
            // The trackers seen on frame f. For f = 1234, first is 744 / 10 = 74 (frames 740 to
            // 1239) and last is 123, so the coupling block is 6 x 150 and starts at column 222.
            // Early frames give a negative or zero first, held at 0.
            const int first = std::max(0, (f - kSeen + kStep) / kStep), last = std::min(kTrackers - 1, f / kStep);
            c.blockFirstColumn[f] = 3 * first;
            Zero(c.blockDiag[f], 6, 6);
            Zero(c.blockPointCoupling[f], 6, 3 * (last - first + 1));
            Zero(c.blockGlobalCoupling[f], 6, G);
            Zero(c.blockRhs[f], 6, 1);
            c.blockMembers[f] = {f, 0};
        }
        Zero(c.reducedMatrix, N, N);
        Zero(c.reducedRhs, N, 1);
        if (L.advLensType == kLensClassic) L.MakePartiaLens();
    }

    // Declared before run, so the Crank, which was given pointers into the scene, is destroyed
    // first.
    SolverScene scene;
    std::unique_ptr<Crank> run;
    int64_t observations = 0;
};

ParallelServer* Pool() {
    static ParallelServer* pool = new ParallelServer(6);
    return pool;
}

void Pass(benchmark::State& state, int lensType, bool pooled) {
    // Creates the workers ahead of the timed loop, and for the serial variants too, so both kinds
    // run with the same threads alive.
    Pool();
    Shot shot(lensType);
    Crank& run = *shot.run;
    task_server = pooled ? Pool() : nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts from zeroed reduced equations; the clearing is kept out of the measured
        // time.
        std::fill(run.reducedMatrix.data, run.reducedMatrix.data + run.reducedMatrix.size, 0.0);
        std::fill(run.reducedRhs.data, run.reducedRhs.data + run.reducedRhs.size, 0.0);
        state.ResumeTiming();
        if (pooled)
            run.ParallelPartials();
        else
            run.AccumPartials();
        benchmark::DoNotOptimize(run.reducedRhs.data[0]);
    }
    // The pointer is global, so it is cleared before the next benchmark builds its shot.
    task_server = nullptr;
    state.SetItemsProcessed(state.iterations() * shot.observations);
}

}  // namespace

BENCHMARK_CAPTURE(Pass, classic_serial, kLensClassic, false)->Unit(benchmark::kMillisecond);
// Pooled runs are timed by the wall clock, since the calling thread's CPU time would leave out the
// workers' share.
BENCHMARK_CAPTURE(Pass, classic_pool6, kLensClassic, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pass, radial4_serial, kLensRadial4, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pass, radial4_pool6, kLensRadial4, true)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
