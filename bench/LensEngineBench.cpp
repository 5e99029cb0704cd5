// Apply and remove of every lens model over a plate of points, one thread: the inner loop of every warp
// (items per second = points per second).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchCore.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "tests/Mave/Main/lens/LensTestLenses.h"

namespace {

// A 64×36 grid over a 16:9 plate, corners included.
std::vector<QvPoint> Plate() {
    std::vector<QvPoint> points;
    for (int j = 0; j < 36; ++j)
        for (int i = 0; i < 64; ++i) points.push_back({-1 + 2.0 * i / 63, -1 + 2.0 * j / 35});
    return points;
}

void Run(benchmark::State& state, const SolverLensModel& lens, bool remove) {
    const SolverLensEngine engine(lens, 16.0 / 9.0);
    std::vector<QvPoint> points = Plate();
    if (remove)
        for (QvPoint& p : points) p = engine.Apply(p, 1, nullptr);
    for (auto _ : state)
        for (const QvPoint& p : points) {
            int inside;
            const QvPoint q = remove ? engine.Remove(p, 1, &inside) : engine.Apply(p, 1, &inside);
            benchmark::DoNotOptimize(q);
            benchmark::DoNotOptimize(inside);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const LensCase& c : StrongLensCases()) {
        const std::string name = c.name;
        benchmark::RegisterBenchmark(("Apply/" + name).c_str(), Run, c.lens, false);
        benchmark::RegisterBenchmark(("Remove/" + name).c_str(), Run, c.lens, true);
    }
    return RunBenchmarks(argc, argv);
}
