// libFuzzer target of the scene-file reader. An input is an uncompressed scene stream read from memory,
// or, when it starts with gzip's magic bytes, a file read through zlib. Whatever tree the load leaves
// (a partial one too) then goes through the getters, the keyed-channel and on/off readers and editors,
// undo and redo, the listing, the writer and cloning, so that each of them meets hostile trees.

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Base/Folders.h"
#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/QVSReader.h"
#include "Mave/Main/scene/Scene.h"

namespace {

class MemoryReader : public scene::QVSReader {
  public:
    MemoryReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    int ReadBytes(void* buffer, unsigned long n) override {
        const size_t take = n < size - at ? n : size - at;
        if (take > 0) std::memcpy(buffer, data + at, take);
        at += take;
        return static_cast<int>(take);
    }
    int64_t Tell() override { return static_cast<int64_t>(at); }
    int64_t ResetPosition() override { return static_cast<int64_t>(at = 0); }

  private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

std::string scratch;         // folder of the log link and the compressed inputs
FILE* sink = nullptr;        // /dev/null
volatile unsigned keyBytes;  // keeps the reads of the key records

// Paths of the nodes of the first levels, at most a few hundred of them.
void CollectPaths(const NodeHdr* node, std::vector<int>& path, std::vector<std::vector<int>>& out) {
    if (out.size() >= 400 || !node) return;
    out.push_back(path);
    if (node->Type() != 1 || path.size() >= 4) return;
    const NodeTab* table = static_cast<const NodeTab*>(node);
    for (int i = 0; i < table->count && i < 40; ++i) {
        path.push_back(i);
        CollectPaths(table->children[i], path, out);
        path.pop_back();
    }
}

int At(const std::vector<int>& path, size_t i) { return i < path.size() ? path[i] : -1; }

void ReadEverything(Scene& scene, const std::vector<int>& p) {
    RString text;
    for (int element : {-1, 0, 1, 1000}) {
        const int a = At(p, 0), b = At(p, 1), c = At(p, 2);
        const int d = p.size() > 3 ? p[3] : element;
        scene.GetI(a, b, c, d);
        scene.GetD(a, b, c, d);
        scene.GetRUID(a, b, c, d);
        scene.GetRS(text, a, b, c, d);
        scene.GetCount(a, b, c, d);
        scene.GetLength(a, b, c, d);
        scene.GetSafeType(a, b, c, d, element);
    }
    const int count = scene.GetCount(At(p, 0), At(p, 1), At(p, 2), At(p, 3));
    const unsigned char* keys = static_cast<const unsigned char*>(
        scene.GetQuickListPtr(DT_GENKEY, 32, At(p, 0), At(p, 1), At(p, 2), At(p, 3), 0));
    for (int i = 0; keys && i < count; ++i) keyBytes = keyBytes + keys[32 * i + 31];
}

void ReadChannels(Scene& scene, const std::vector<int>& p) {
    if (p.size() == 4) {
        KeyAccessor5 curve(2, &scene, p[0], p[1], p[2], p[3]);
        for (int frame : {-3, 0, 5, 100}) curve.GetPt(frame);
        return;
    }
    KeyAccessor channel(3, &scene, At(p, 0), At(p, 1), At(p, 2));
    for (int frame : {-3, 0, 5, 17, 100000}) channel.GetVec(frame);
    channel.IsConstant();
    BinAccessor bins(&scene, At(p, 0), At(p, 1), At(p, 2));
    for (int frame : {0, 9, 1 << 30}) BinStateAt(bins.keys, bins.count, frame, frame & 1);
}

void EditChannels(Scene& scene, const std::vector<int>& p) {
    if (p.size() > 3) return;
    KeyAccessor channel(1, &scene, At(p, 0), At(p, 1), At(p, 2));
    channel.SetKeyDbl(4, 1.5);
    channel.SetKeyPt(-2, {1, 2});
    channel.DeleteKeys(3, 4, 1);
    BinAccessor bins(&scene, At(p, 0), At(p, 1), At(p, 2));
    bins.SetBin(6, 1, 0);
    bins.SetBin(2, 0, 1);
}

void Exercise(Scene& scene) {
    std::vector<std::vector<int>> paths;
    std::vector<int> path;
    CollectPaths(scene.root, path, paths);
    for (const auto& p : paths) {
        ReadEverything(scene, p);
        ReadChannels(scene, p);
    }
    scene.root->Size();
    delete scene.root->Clone();
    scene.root->Dump(sink, "");
    gzFile out = gzopen("/dev/null", "wT");
    if (out) {
        scene.root->Save(out);
        gzclose(out);
    }
    for (size_t i = 0; i < paths.size() && i < 40; ++i) EditChannels(scene, paths[i]);
    scene.Accept("fuzz");
    scene.UndoStep();
    scene.RedoStep();
    scene.UndoStep();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "scene-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    scratch = pattern;
    // The log writes its lines into /dev/null.
    if (symlink("/dev/null", (scratch + "/Quorvista.log").c_str()) != 0) std::abort();
    home_app_dir_logs = strdup(scratch.c_str());
    loggia = std::make_unique<Loggia>();
    sink = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scene scene;
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        const std::string file = scratch + "/input.qvs";
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return 0;
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        scene.Load(file.c_str());
    } else {
        MemoryReader in(data, size);
        scene.LoadStream(in);
    }
    Exercise(scene);
    return 0;
}
