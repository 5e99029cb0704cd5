// A whole bundle adjustment of a synthetic shot (1920 x 1080, tracks 20 to 80 frames long, 0.5 px
// noise, a perturbed start; the lens solves its focal factor and classic distortion) by Crank::Bundle,
// beside Ceres Solver on the same problem from the same start in the same run. Ceres gets the faster of
// SPARSE_SCHUR and SPARSE_NORMAL_CHOLESKY, the same thread count, and one BLAS thread. Both are timed to
// the same final RMS error (the larger of the two finals, plus 0.01 percent); "ratio" is Ceres' time
// over ours, above 1 when we are faster.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/Crank.h"
#include "Rin/Clock.h"
#include "tests/Mave/Main/solver/ActiveRun.h"
#include "tests/Mave/Main/solver/ProjectPoint.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

constexpr int kWidth = 1920;
constexpr double kAspect = 16.0 / 9.0;
constexpr double kNoisePx = 0.5;
constexpr double kTruthK = 0.03;
constexpr double kTargetSlack = 1e-4;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The shot: frames, points with their tracks, the truth, observations and the perturbed start.
struct Shot {
    SolverScene s;
    std::unique_ptr<Crank> run;
    std::vector<int> trackStart, trackEnd;  // per tracker, frames [start, end)
    int observations = 0;

    Shot(int frames, int points, unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::uniform_int_distribution<int> length(20, 80);
        std::normal_distribution<double> noise(0, 1);
        s.Range(0, 0, frames - 1);
        for (int i = 0; i < points; ++i) {
            const int l = std::min(frames, length(gen));
            // The first track starts at frame 0, the last ends at the last frame.
            const int start =
                static_cast<int>(static_cast<int64_t>(i) * (frames - l) / std::max(1, points - 1));
            trackStart.push_back(start);
            trackEnd.push_back(start + l);
            const TkInt t = s.app.NewTracker(0);
            for (int f = start; f < start + l; ++f) {
                s.app.SetTrackerEnable(t, f, 1);
                s.app.SetTrackerHistory(t, f, 7, {0, 0}, 1, 0);
            }
        }
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ActivateAll(*run);
        ObjTrace& cam = *run->objects[0];
        LensTrace& lens = *run->lenses[0];
        lens.lensMode = kLensFixed;
        lens.solveClassic[0] = 1;
        lens.aspect = kAspect;
        lens.imgW = kWidth;
        lens.focalScale = 1 / std::tan(0.87266462599716477 / 2);  // 50 degrees
        lens.model.k = kTruthK;
        std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
        cam.worldSize = 1;
        // A dolly along x with a slow pan and some bob, 0.05 per frame.
        for (int f = 0; f < frames; ++f) {
            const double pan = 0.1 * std::sin(f / 100.0), tilt = 0.05 * std::sin(f / 37.0);
            const Rot3 ry{{{std::cos(pan), 0, std::sin(pan)}, {0, 1, 0}, {-std::sin(pan), 0, std::cos(pan)}}};
            const Rot3 rx{
                {{1, 0, 0}, {0, std::cos(tilt), -std::sin(tilt)}, {0, std::sin(tilt), std::cos(tilt)}}};
            cam.rot[f] = rx * ry;
            cam.pos[f] = {0.05 * f, 0.3 * std::sin(f / 50.0), 0.2 * std::cos(f / 70.0)};
        }
        // Each point in front of the camera at the middle of its track.
        for (auto& p : cam.points) {
            const int mid = (trackStart[p->tracker] + trackEnd[p->tracker]) / 2;
            const double depth = 8 + 4 * u(gen);
            const Vector inCam{0.25 * depth * u(gen), 0.15 * depth * u(gen), -depth};
            const Vector world = Transposed(cam.rot[mid]) * inCam;
            p->cur = {world.x + cam.pos[mid].x, world.y + cam.pos[mid].y, world.z + cam.pos[mid].z};
        }
        lens.MakePartiaLens();
        for (auto& pt : cam.points) {
            PtTrace& p = *pt;
            std::fill(p.obs.begin(), p.obs.end(), 0.0f);
            for (int f = trackStart[p.tracker]; f < trackEnd[p.tracker]; ++f) {
                const QvPoint h = ProjectPoint(*run, f, p.cur);
                p.obs[3 * f] = static_cast<float>(h.x + kNoisePx / (kWidth / 2.0) * noise(gen));
                p.obs[3 * f + 1] = static_cast<float>(h.y + kNoisePx / (kWidth / 2.0 / kAspect) * noise(gen));
                p.obs[3 * f + 2] = 1;
                ++observations;
            }
        }
        lens.partiaLens.reset();
        lens.focalScale *= 1.05;
        lens.model.k = 0;
        for (int f = 0; f < frames; ++f) {
            const Vector& q = cam.pos[f];
            cam.pos[f] = {q.x + 0.02 * u(gen), q.y + 0.02 * u(gen), q.z + 0.02 * u(gen)};
            const double a = 0.003 * u(gen);
            const Rot3 roll{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
            cam.rot[f] = roll * cam.rot[f];
        }
        for (auto& p : cam.points)
            p->cur = {p->cur.x + 0.05 * u(gen), p->cur.y + 0.05 * u(gen), p->cur.z + 0.05 * u(gen)};
        Crank& r = *run;
        r.maxIterations = 200;
        r.stopOnIterations = 0;
        r.hpixLimit = 0;
        r.troubleMode = 2;
    }
};

// The solver's projection and classic radial term, residuals in width units.
struct Reprojection {
    double u, v;
    bool focalRelative;
    template <class T>
    bool operator()(const T* rot, const T* centre, const T* point, const T* focal, const T* k, T* r) const {
        const T d[3] = {point[0] - centre[0], point[1] - centre[1], point[2] - centre[2]};
        T c[3];
        ceres::AngleAxisRotatePoint(rot, d, c);
        const T hx = focal[0] * c[0] / -c[2];
        const T hy = -focal[0] * T(kAspect) * c[1] / -c[2];
        T m = T(kAspect * kAspect) * hx * hx + hy * hy;
        if (focalRelative) m = m / (focal[0] * focal[0]);
        const T g = k[0] * m + T(1);
        r[0] = T(u) - hx * g;
        r[1] = (T(v) - hy * g) / T(kAspect);
        return true;
    }
};

struct Trajectory {
    std::vector<double> seconds, hpix;
    double TimeTo(double target) const {
        for (size_t i = 0; i < hpix.size(); ++i)
            if (hpix[i] <= target) return seconds[i];
        return -1;
    }
    double Final() const { return hpix.empty() ? INFINITY : hpix.back(); }
};

class CeresTrace : public ceres::IterationCallback {
  public:
    CeresTrace(Trajectory& t, int observations) : trace_(t), observations_(observations) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
        if (s.step_is_successful || s.iteration == 0) {
            trace_.seconds.push_back(s.cumulative_time_in_seconds);
            trace_.hpix.push_back(std::sqrt(2 * s.cost / observations_) * kWidth / 2);
        }
        return ceres::SOLVER_CONTINUE;
    }

  private:
    Trajectory& trace_;
    int observations_;
};

// Ceres on a copy of the shot's start.
Trajectory SolveWithCeres(const Shot& shot, ceres::LinearSolverType solver, int threads) {
    const ObjTrace& cam = *shot.run->objects[0];
    const LensTrace& lens = *shot.run->lenses[0];
    const int frames = cam.nFrames;
    std::vector<double> rot(3 * frames), centre(3 * frames), points(3 * cam.nPoints);
    double focal = lens.focalScale, k = lens.model.k;
    for (int f = 0; f < frames; ++f) {
        double r[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[3 * i + j] = cam.rot[f].m[i][j];
        ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(static_cast<const double*>(r)),
                                         &rot[3 * f]);
        centre[3 * f] = cam.pos[f].x;
        centre[3 * f + 1] = cam.pos[f].y;
        centre[3 * f + 2] = cam.pos[f].z;
    }
    ceres::Problem problem;
    for (int i = 0; i < cam.nPoints; ++i) {
        const PtTrace& p = *cam.points[i];
        double* x = &points[3 * i];
        x[0] = p.cur.x;
        x[1] = p.cur.y;
        x[2] = p.cur.z;
        for (int f = shot.trackStart[p.tracker]; f < shot.trackEnd[p.tracker]; ++f) {
            auto* cost = new ceres::AutoDiffCostFunction<Reprojection, 2, 3, 3, 3, 1, 1>(
                new Reprojection{p.U(f), p.V(f), lens.model.focalRelative != 0});
            problem.AddResidualBlock(cost, nullptr, &rot[3 * f], &centre[3 * f], x, &focal, &k);
        }
    }
    ceres::Solver::Options options;
    options.linear_solver_type = solver;
    options.num_threads = threads;
    options.max_num_iterations = 200;
    options.function_tolerance = 1e-9;
    options.parameter_tolerance = 1e-10;
    Trajectory trace;
    CeresTrace callback(trace, shot.observations);
    options.callbacks.push_back(&callback);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return trace;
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

ParallelServer* PoolOf(int threads) {
    static ParallelServer* one = nullptr;
    static ParallelServer* all = nullptr;
    ParallelServer*& pool = threads == 1 ? one : all;
    if (!pool) pool = new ParallelServer(threads);
    return pool;
}

void BM_Bundle(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0)), points = static_cast<int>(state.range(1));
    const int threads = state.range(2) == 1 ? 1 : max_threads;
    task_server = PoolOf(threads);
    for (auto _ : state) {
        state.PauseTiming();
        Shot ours(frames, points, 17u);
        const Shot reference(frames, points, 17u);
        state.ResumeTiming();
        const Trajectory mine = SolveWithBundle(ours);
        state.PauseTiming();
        Trajectory best;
        double bestTime = INFINITY;
        const char* bestName = "";
        std::vector<std::pair<const char*, Trajectory>> ceres;
        for (auto solver : {ceres::SPARSE_SCHUR, ceres::SPARSE_NORMAL_CHOLESKY})
            ceres.emplace_back(solver == ceres::SPARSE_SCHUR ? "SPARSE_SCHUR" : "SPARSE_NORMAL_CHOLESKY",
                               SolveWithCeres(reference, solver, threads));
        double target = mine.Final();
        for (auto& c : ceres) target = std::max(target, c.second.Final());
        target *= 1 + kTargetSlack;
        for (auto& c : ceres) {
            const double t = c.second.TimeTo(target);
            if (t >= 0 && t < bestTime) {
                bestTime = t;
                bestName = c.first;
                best = c.second;
            }
        }
        const double ourTime = mine.TimeTo(target);
        state.counters["ours_s"] = ourTime;
        state.counters["ceres_s"] = bestTime;
        state.counters["ratio"] = bestTime / ourTime;
        state.counters["hpix_ours"] = mine.Final();
        state.counters["hpix_ceres"] = best.Final();
        printf(
            "frames %d points %d threads %d: ours %.3f s (%.4f hpix), Ceres %s %.3f s (%.4f hpix), ratio "
            "%.2f\n",
            frames, points, threads, ourTime, mine.Final(), bestName, bestTime, best.Final(),
            bestTime / ourTime);
        state.ResumeTiming();
    }
}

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
