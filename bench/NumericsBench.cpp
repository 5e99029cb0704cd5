// The numeric kernels at the sizes a bundle adjustment meets, each beside the same work done by LAPACK and
// BLAS through OpenBLAS in the same run; the table at the end gives our time over the reference's. The
// Cholesky solvers and their references run on all processors (OpenBLAS gets the pool's thread count) and
// on one thread. On a shared machine, run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true and read the min ratio.

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BenchCore.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/SVDflip.h"

namespace {

using Vec = std::vector<double>;

struct View {
    Matrix m;
    View(Vec& v, int64_t r, int64_t c) : m(v.data(), r, c, r * c) {}
    ~View() { m.data = nullptr; }
};

Vec Random(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec v(count);
    for (double& x : v) x = u(gen);
    return v;
}

// A symmetric positive-definite matrix (full storage) whose lower blocks of the given size are zero
// outside a band of bandBlocks block diagonals and the first block column, as in a sequence of cameras
// that share points with their neighbours and with the first one. bandBlocks 0: dense.
struct Spd {
    int n, nb;
    std::vector<int> starts;
    std::vector<char> map;
    Vec a, b;

    Spd(int order, int blockSize, int bandBlocks) : n(order) {
        for (int s = 0; s < n; s += blockSize) starts.push_back(s);
        starts.push_back(n);
        nb = static_cast<int>(starts.size()) - 1;
        map.assign(static_cast<size_t>(nb) * nb, 0);
        for (int g = 0; g < nb; ++g)
            for (int s = 0; s < g; ++s) map[g * nb + s] = bandBlocks == 0 || g - s <= bandBlocks || s == 0;
        const Vec r = Random(static_cast<size_t>(n) * n, 1);
        a.assign(static_cast<size_t>(n) * n, 0);
        auto block = [&](int i) {
            return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (map[block(i) * nb + block(j)] || block(i) == block(j))
                    a[i * n + j] = a[j * n + i] = r[i * n + j];
        for (int i = 0; i < n; ++i) a[i * n + i] = n + r[i * n + i];
        b = Random(n, 2);
    }
};

// Pools for the Cholesky solvers: one worker, and one thread per processor (made last, so numThreads() gives
// its count). A pool is never destroyed; task_server points at the one in use.
struct Pools {
    ParallelServer* one;
    ParallelServer* all;
};

const Pools& ThePools() {
    static const Pools pools = [] {
        ParallelServer* one = new ParallelServer(1);
        return Pools{one, new ParallelServer(max_threads)};
    }();
    return pools;
}

// Points task_server at the pool of the given thread count (1 or all) and notes the count in the report.
void UsePool(benchmark::State& state, int threads) {
    task_server = threads == 1 ? ThePools().one : ThePools().all;
    state.counters["threads"] = threads;
}

void DotAvx(benchmark::State& state, int64_t n) {
    const Vec x = Random(n, 1), y = Random(n, 2);
    for (auto _ : state) benchmark::DoNotOptimize(dot_AVX(x.data(), y.data(), n));
    state.SetItemsProcessed(state.iterations() * n);
}

void Ddot(benchmark::State& state, int n) {
    const Vec x = Random(n, 1), y = Random(n, 2);
    openblas_set_num_threads(1);
    for (auto _ : state) benchmark::DoNotOptimize(cblas_ddot(n, x.data(), 1, y.data(), 1));
    state.SetItemsProcessed(state.iterations() * n);
}

void CholAxb(benchmark::State& state, int n, int threads) {
    UsePool(state, threads);
    const Spd spd(n, 48, 0);
    CholCache cache;
    Vec a = spd.a, b = spd.b, x(spd.n);
    View ma(a, spd.n, spd.n), mb(b, spd.n, 1), mx(x, spd.n, 1);
    for (auto _ : state)
        if (ma.m.CholAxb(mx.m, mb.m, 0, nullptr, &cache, nullptr) != 0) state.SkipWithError("pivot failed");
}

void FastCholAxb(benchmark::State& state, int n, int threads, int blockSize, int bandBlocks) {
    UsePool(state, threads);
    const Spd spd(n, blockSize, bandBlocks);
    CholCache cache;
    Vec a(spd.a.size()), b = spd.b, x(spd.n);
    std::vector<char> map;
    View ma(a, spd.n, spd.n), mb(b, spd.n, 1), mx(x, spd.n, 1);
    for (auto _ : state) {
        memcpy(a.data(), spd.a.data(),
               sizeof(double) * a.size());  // factored in place: a fresh copy each time
        map = spd.map;
        if (ma.m.FastCholAxb(mx.m, mb.m, spd.nb, spd.starts.data(), map.data(), 0, nullptr, &cache,
                             nullptr) != -1)
            state.SkipWithError("pivot failed");
    }
}

// The reference for both solvers: copy, dpotrf and dpotrs on as many OpenBLAS threads as the pool has.
void Dpotrf(benchmark::State& state, int n, int threads) {
    const Spd spd(n, 48, 0);
    openblas_set_num_threads(threads);
    state.counters["threads"] = openblas_get_num_threads();
    Vec a(spd.a.size()), x(spd.n);
    for (auto _ : state) {
        memcpy(a.data(), spd.a.data(), sizeof(double) * a.size());
        x = spd.b;
        if (LAPACKE_dpotrf(LAPACK_ROW_MAJOR, 'L', spd.n, a.data(), spd.n) != 0 ||
            LAPACKE_dpotrs(LAPACK_ROW_MAJOR, 'L', spd.n, 1, a.data(), spd.n, x.data(), 1) != 0)
            state.SkipWithError("dpotrf failed");
    }
}

void SvdRowMajor(benchmark::State& state, int n) {
    const Vec a0 = Random(static_cast<size_t>(n) * n, 3);
    Vec a(a0.size()), v(a0.size()), w(n);
    for (auto _ : state) {
        a = a0;
        if (SVDdecompose(a.data(), v.data(), n, n, w.data(), nullptr) != -1)
            state.SkipWithError("no convergence");
    }
}

void SvdFlip(benchmark::State& state, int n) {
    const Vec a0 = Random(static_cast<size_t>(n) * n, 3);
    Vec a(a0.size()), v(a0.size()), w(n);
    volatile int cancel = 0;
    for (auto _ : state) {
        a = a0;
        if (SVDflip(a.data(), v.data(), n, n, w.data(), &cancel) != -1) state.SkipWithError("no convergence");
    }
}

// dgesvd with the thin U and Vᵀ, on one thread like our decompositions.
void Dgesvd(benchmark::State& state, int n) {
    const Vec a0 = Random(static_cast<size_t>(n) * n, 3);
    Vec a(a0.size()), u(a0.size()), vt(a0.size()), w(n), superb(n);
    openblas_set_num_threads(1);
    for (auto _ : state) {
        a = a0;
        if (LAPACKE_dgesvd(LAPACK_ROW_MAJOR, 'S', 'S', n, n, a.data(), n, w.data(), u.data(), n, vt.data(), n,
                           superb.data()) != 0)
            state.SkipWithError("dgesvd failed");
    }
}

// The console report, then each of our runs over the reference run it is paired with: the ratio of the
// median times and of the fastest times when repetitions are asked for (on a shared machine the fastest
// repetitions are the least disturbed), else of the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::vector<std::pair<std::string, std::string>> pairs;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration) {
                if (!aggregated_.count(name)) median_[name] = fastest_[name] = r.GetAdjustedRealTime();
            } else if (r.aggregate_name == "median" || r.aggregate_name == "min") {
                (r.aggregate_name == "median" ? median_ : fastest_)[name] = r.GetAdjustedRealTime();
                aggregated_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\n%-44s %-36s %12s %12s\n", "ours", "reference", "median ratio", "min ratio");
        for (const auto& [ours, ref] : pairs)
            if (median_.count(ours) && median_.count(ref))
                printf("%-44s %-36s %12.2f %12.2f\n", ours.c_str(), ref.c_str(), median_[ours] / median_[ref],
                       fastest_[ours] / fastest_[ref]);
    }

  private:
    std::map<std::string, double> median_, fastest_;
    std::set<std::string> aggregated_;
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    auto pair = [&](const std::string& ours, const std::string& ref) {
        reporter.pairs.emplace_back(ours, ref);
    };
    for (int n : {48, 512, 4096}) {
        const std::string s = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("dot_AVX" + s).c_str(), DotAvx, n);
        benchmark::RegisterBenchmark(("cblas_ddot" + s).c_str(), Ddot, n);
        pair("dot_AVX" + s, "cblas_ddot" + s);
    }
    ThePools();
    const int allThreads = ParallelServer::numThreads();
    printf("Cholesky on %d pool threads, OpenBLAS (%s) on as many; and both on one thread\n", allThreads,
           openblas_get_config());
    for (int threads : {allThreads, 1})
        for (int n : {300, 1000, 2000, 3000}) {
            const std::string s = "/" + std::to_string(n) + "/threads:" + std::to_string(threads);
            auto timed = [](benchmark::internal::Benchmark* b) {
                b->UseRealTime()->Unit(benchmark::kMillisecond);
                b->ComputeStatistics("min", [](const std::vector<double>& v) {
                    return *std::min_element(v.begin(), v.end());
                });
            };
            timed(benchmark::RegisterBenchmark(("CholAxb" + s).c_str(), CholAxb, n, threads));
            timed(benchmark::RegisterBenchmark(("FastCholAxb/dense" + s).c_str(), FastCholAxb, n, threads, 48, 0));
            timed(benchmark::RegisterBenchmark(("FastCholAxb/band" + s).c_str(), FastCholAxb, n, threads, 24, 6));
            timed(benchmark::RegisterBenchmark(("dpotrf+dpotrs" + s).c_str(), Dpotrf, n, threads));
            pair("CholAxb" + s, "dpotrf+dpotrs" + s);
            pair("FastCholAxb/dense" + s, "dpotrf+dpotrs" + s);
            pair("FastCholAxb/band" + s, "dpotrf+dpotrs" + s);
        }
    for (int n : {100, 300, 600}) {
        const std::string s = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("SVDdecompose" + s).c_str(), SvdRowMajor, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SVDflip" + s).c_str(), SvdFlip, n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dgesvd" + s).c_str(), Dgesvd, n)->Unit(benchmark::kMillisecond);
        pair("SVDdecompose" + s, "dgesvd" + s);
        pair("SVDflip" + s, "dgesvd" + s);
    }
    StartBenchCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
