// The float magnification of light-invariant tracking: a source window magnified into a rectangle of the
// magnified frame, as the fine stage makes its search window (items per second = output pixels per
// second), on the calling thread as inside a tracking step run by the worker pool. Arguments: source
// size, magnification, filter (1 Lanczos-2, 2 Lanczos-3), and whether AVX-512 may be used.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "BenchCore.h"
#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/MFSubImage.h"

namespace {

using FloatImage = std::unique_ptr<MFImage, void (*)(MFImage*)>;

FloatImage RandomSource(int size) {
    FloatImage image(NewMFImage({300, 200, 300 + size, 200 + size}, 1920, 1080), ReleaseMFImage);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0, 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) image->data[y * image->stride + x] = value(random);
    return image;
}

void BM_GetMFSubImage(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)), f = static_cast<int>(state.range(1));
    const int filter = static_cast<int>(state.range(2));
    CheckCPUFeatures();
    const uint32_t probed = cpu_features;
    if (!state.range(3)) cpu_features &= ~kCpuAvx512F;
    const FloatImage source = RandomSource(size);
    // All the source can supply: the rectangle of its magnified pixels less the kernel's margin.
    const int margin = KernelMargin(filter);
    const QvRect rect{(300 + margin) * f, (200 + margin) * f, (300 + size - margin - 1) * f + 1,
                      (200 + size - margin - 1) * f + 1};
    int64_t pixels = 0;
    for (auto _ : state) {
        MFImage* out = GetMFSubImage(source.get(), f, filter, rect);
        benchmark::DoNotOptimize(out->data[out->offset]);
        pixels += int64_t{out->width} * out->height;
        ReleaseMFImage(out);
    }
    cpu_features = probed;
    state.SetItemsProcessed(pixels);
}

}  // namespace

BENCHMARK(BM_GetMFSubImage)
    ->ArgNames({"source", "f", "filter", "avx512"})
    ->ArgsProduct({{26, 100}, {4}, {1}, {0, 1}})
    ->ArgsProduct({{26}, {2, 8}, {1}, {0, 1}})
    ->ArgsProduct({{26}, {4}, {2}, {0, 1}});

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
