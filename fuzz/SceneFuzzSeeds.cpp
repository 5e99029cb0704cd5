// Writes the seed inputs of the scene-reader fuzz target into the folder given: scenes made with the tree
// editors and written by the node writer, raw and compressed, and a few hand-made streams.

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Fills an empty scene so that the saved seeds hold lists, strings, numbers and key records.
// Parents are sprouted before their children, because each later call names a node by the indices
// of the path down to it.
void BuildTree(Scene& scene) {
    for (int slot = 0; slot < 4; ++slot) scene.Sprout(slot);
    scene.Sprout(1, 0);
    const int32_t frames = 120;
    const double aspect = 1.5;
    scene.Set(DT_INT, &frames, 4, 0, 0);
    scene.Set(DT_DBL, &aspect, 8, 0, 1);
    // The length 6 counts the five letters and the closing zero byte.
    scene.Set(DT_STR, "notes", 6, 1, 0, 121);
    const GenKey prototype = {{1, 0, 0}, -1, 1};
    scene.SetList(DT_GENKEY, &prototype, 32, 1, 0, 24);
    KeyAccessor channel(1, &scene, 1, 0, 24);
    // Makes four keys: 0 at frame 0, 0.5 at 10, 1 at 20 and 1.5 at 30.
    for (int k = 0; k < 4; ++k) channel.SetKeyDbl(10 * k, 0.5 * k);
    const uint32_t off = 0;
    scene.SetList(DT_ENAKEY, &off, 4, 2, 0);
    BinAccessor(&scene, 2, 0, -1).SetBin(3, 1, 0);
    unsigned char fov[16] = {};
    scene.SetList(DT_FOVKEY, fov, 16, 3, 0);
    scene.Set(DT_FOVKEY, fov, 16, 3, 0, 2);
    scene.Sprout(3, 1);
    scene.Sprout(3, 1, 0);
    const RUID id = 133000000000000000LL;
    scene.Set(DT_RUID, &id, 8, 3, 1, 0, 1);
}

// Mode "wT" makes zlib write the bytes without a gzip wrapper while "wb" compresses them, so one
// writer yields both kinds of seed.
bool Save(const Scene& scene, const std::string& path, const char* mode) {
    gzFile out = gzopen(path.c_str(), mode);
    if (!out) return false;
    const int written = scene.root->Save(out);
    // The file is closed whatever the writer returned. Closing flushes what zlib still buffers, so
    // a write error may show only here.
    return gzclose(out) == Z_OK && written == 1;
}

bool WriteRaw(const std::string& path, const std::vector<int32_t>& words) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(words.data(), 4, words.size(), out) == words.size();
    // fclose stands first so that a short write cannot skip it.
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_fuzz_seeds FOLDER\n");
        return 64;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    Scene scene;
    BuildTree(scene);
    // The first failure stops the chain. On a little-endian machine 1 << 24 is stored as 00 00 00
    // 01, the big-endian form of 1.
    const bool ok = Save(scene, folder + "/tree.raw", "wT") && Save(scene, folder + "/tree.gz", "wb") &&
                    WriteRaw(folder + "/swapped.raw", {1 << 24, 3 << 24, 4 << 24, 7 << 24}) &&
                    WriteRaw(folder + "/older.raw",
                             {2, DT_FOVKEY, 12, 0, 0, 0, DT_LIS, DT_VEC, 16, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    if (!ok) std::fprintf(stderr, "scene_fuzz_seeds: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
