// Texture extraction on 1920 x 1080 footage rendered here: a camera moving past a wall (a 1024 x 1024
// texture) and a turned box (six faces of 256 x 256 texels in a 768 x 512 texture), with a blocking
// occluder in front of part of both, Lanczos-2 sampling. The figure is texels per second: the texels of
// the two textures times the frames, over the time of the whole run (ComputeTextures, the save
// included), on one thread and on the worker pool; the median of the rounds and their range.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchCore.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "tests/Mave/Main/mesh/TexturedScene.h"

namespace {

using namespace texturedscene;

constexpr int kW = 1920, kH = 1080, kFrames = 5, kRounds = 5;
const Layout kWall{1, 1, 1024}, kBox{3, 2, 256};

// Seconds of one whole extraction.
double Seconds(QvoI& app, RenderedShot& footage) {
    int volatile cancel = 0;
    const auto start = std::chrono::steady_clock::now();
    ComputeTextures(&app, -1, &cancel, nullptr, &footage);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    StartBenchCore();
    QvoI app{1, nullptr};
    app.NewScene();
    const std::unique_ptr<RenderedShot> footage = Shoot(app, PassingPoses(kFrames), kW, kH, 0, WallAndBox());
    const int lanczos2 = 1;
    AddMesh(app, footage->Faces(), 0, kWall, 1, 0, lanczos2);
    AddMesh(app, footage->Faces(), 1, kBox, 1, 1, lanczos2);
    AddMesh(app, footage->Faces(), 2, kBox, 0, 1);
    for (int f = 0; f < kFrames; ++f) footage->Borrow(0, f)->Release();  // rendered before the clock runs
    ++app.undoSuppress;  // the saved textures of every round are not kept for undo

    const double texels = double(kWall.Width() * kWall.Height() + kBox.Width() * kBox.Height()) * kFrames;
    std::printf("texture extraction on %dx%d, %d frames, %.0f texels a frame; Mtexels / s (median, range of %d)\n",
                kW, kH, kFrames, texels / kFrames, kRounds);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) task_server = new ParallelServer(max_threads);  // never destroyed, as in the core
        Seconds(app, *footage);  // warm
        std::vector<double> rates;
        for (int round = 0; round < kRounds; ++round) rates.push_back(texels / Seconds(app, *footage) / 1e6);
        std::sort(rates.begin(), rates.end());
        std::printf("  %3d thr  %8.2f Mtexels/s  (%.2f to %.2f)\n", pass == 1 ? ParallelServer::numThreads() : 1,
                    rates[rates.size() / 2], rates.front(), rates.back());
    }
    return 0;
}
