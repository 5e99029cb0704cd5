// The numeric kernels at the sizes a bundle adjustment meets, each beside the same work done by LAPACK and
// BLAS through OpenBLAS in the same run; the table at the end gives our time over the reference's. The
// Cholesky solvers and their references run on all processors.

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

ParallelServer* Pool() {
    static ParallelServer* pool = [] {
        CheckMaxThreads();
        task_server = new ParallelServer(max_threads);
        return task_server;
    }();
    return pool;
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

void CholAxb(benchmark::State& state, int n) {
    Pool();
    const Spd spd(n, 48, 0);
    CholCache cache;
    Vec a = spd.a, b = spd.b, x(spd.n);
    View ma(a, spd.n, spd.n), mb(b, spd.n, 1), mx(x, spd.n, 1);
    for (auto _ : state)
        if (ma.m.CholAxb(mx.m, mb.m, 0, nullptr, &cache, nullptr) != 0) state.SkipWithError("pivot failed");
}

void FastCholAxb(benchmark::State& state, int n, int blockSize, int bandBlocks) {
    Pool();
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

// The reference for both solvers: copy, dpotrf and dpotrs on all threads.
void Dpotrf(benchmark::State& state, int n) {
    const Spd spd(n, 48, 0);
    openblas_set_num_threads(0 < max_threads ? max_threads : 1);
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

// The console report, then each of our runs over the reference run it is paired with.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::vector<std::pair<std::string, std::string>> pairs;

    void ReportRuns(const std::vector<Run>& runs) override {
        // One time per benchmark: the median when repetitions are asked for, else the single run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || (r.run_type == Run::RT_Iteration && !medians_.count(r.run_name.function_name)))
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
            if (median) medians_.insert(r.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\n%-44s %-36s %s\n", "ours", "reference", "time ratio");
        for (const auto& [ours, ref] : pairs)
            if (times_.count(ours) && times_.count(ref))
                printf("%-44s %-36s %.2f\n", ours.c_str(), ref.c_str(), times_[ours] / times_[ref]);
    }

  private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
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
    for (int n : {300, 1000, 2000, 3000}) {
        const std::string s = "/" + std::to_string(n);
        auto timed = [](benchmark::internal::Benchmark* b) {
            b->UseRealTime()->Unit(benchmark::kMillisecond);
        };
        timed(benchmark::RegisterBenchmark(("CholAxb" + s).c_str(), CholAxb, n));
        timed(benchmark::RegisterBenchmark(("FastCholAxb/dense" + s).c_str(), FastCholAxb, n, 48, 0));
        timed(benchmark::RegisterBenchmark(("FastCholAxb/band" + s).c_str(), FastCholAxb, n, 24, 6));
        timed(benchmark::RegisterBenchmark(("dpotrf+dpotrs" + s).c_str(), Dpotrf, n));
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
