// Keying a shot's lens through the lens reader, as the effect does when it loads a scene: the load, the
// shot's description and its lens at every frame. The shot has 20,000 frames and an advanced lens whose
// first five coefficients are keyed on every other frame, so every other read falls between keys.
// Reported in milliseconds per whole keying (target: below 500).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "BenchCore.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/scene/Scene.h"
#include "libquorvista/LensReader.h"

namespace {

using namespace QuorvistaLib;

constexpr int kFrames = 20000;
constexpr int kKeyStep = 2;
constexpr int kChannels = 5;

void SetInt(Scene& scene, int value, int i0, int i1, int i2) { scene.Set(DT_INT, &value, 4, i0, i1, i2); }

// Writes the scene file: one shot, one camera on it with the keyed lens. false when it cannot be written.
bool WriteScene(const std::string& path) {
    Scene scene;
    ++scene.undoSuppress;
    for (int slot = 0; slot < 17; ++slot) scene.Sprout(slot);
    scene.Sprout(1, 0);
    SetInt(scene, 0, 1, 0, shotf::kFirstFrame);
    SetInt(scene, kFrames - 1, 1, 0, shotf::kLastFrame);
    SetInt(scene, 1920, 1, 0, shotf::kWidth);
    SetInt(scene, 1080, 1, 0, shotf::kHeight);
    scene.Sprout(3, 0);
    SetInt(scene, 0, 3, 0, objf::kCamera);
    SetInt(scene, 0, 3, 0, objf::kShot);
    SetInt(scene, kLensAnamorphic6, 3, 0, objf::kLensModel);
    for (int n = 0; n < kChannels; ++n) {
        const GenKey prototype = {{0, 0, 0}, -1, 1};
        scene.SetList(DT_GENKEY, &prototype, sizeof prototype, 3, 0, objf::kAdvLens + n);
        for (int k = 0; k * kKeyStep < kFrames; ++k) {
            const GenKey key = {{1e-3 * ((k * (n + 3)) % 17), 0, 0}, k * kKeyStep, 1};
            scene.Set(DT_GENKEY, &key, sizeof key, 3, 0, objf::kAdvLens + n, k);
        }
    }
    gzFile out = gzopen(path.c_str(), "wb");
    if (!out) return false;
    const bool saved = scene.root->Save(out) == 1;
    return gzclose(out) == Z_OK && saved;
}

void KeyShotLens(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const LensReaderImpl reader(path, Callbacks());
        const ShotLens shot = *reader.shot(0, LensSource::Solved);
        const int frames = shot.lastFrame - shot.firstFrame + 1;
        const std::vector<LensDistortion> lenses =
            reader.lensOverFrames(0, shot.firstFrame, frames, LensSource::Solved);
        if (!shot.animated || lenses.size() != size_t(kFrames)) state.SkipWithError("the shot did not key");
        benchmark::DoNotOptimize(lenses.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/qv_lens_reader_bench_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("QUORVISTA_USER_FOLDER", folder, 1);
    const std::string path = std::string(folder) + "/keyed.qvs";
    if (!WriteScene(path)) return 1;
    benchmark::RegisterBenchmark("KeyShotLens/20000 frames/5 channels keyed every other frame", KeyShotLens,
                                 path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const int status = RunBenchmarks(argc, argv);
    std::filesystem::remove_all(folder);
    return status;
}
