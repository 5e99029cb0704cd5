// qvs-texture IN.qvs OUT.qvs [--mesh N] [--shot N] [--images DIR] [--threads N]: starts the core as the
// plug-in does, loads the scene IN, opens its shots' footage through the image-sequence reader, extracts
// the texture of mesh N (every mesh with extraction on without --mesh) from the frames of its texture
// shot, and writes the scene with the saved textures to OUT (never over IN). A mesh without a texture
// shot takes shot N, or the shot its object's camera films (the first camera's for a mesh without an
// object), and says so. With --images, each extracted texture is also written to DIR as a 16-bit RGBA
// PNG named after its mesh (made unique with the mesh's number), texture row 0 as the first row, as OUT
// is written; IN and OUT are never overwritten by an image.
// Exit status: 0 extracted, 1 the extraction was refused (nothing written), frames could not be read or
// an image not written, 2 IN could not be loaded or OUT not written (also when memory ran out), 64 a
// wrong call.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "Mave/Main/scene/SceneLoadFailure.h"
#include "libquorvista/QuorvistaInstance.h"
#include "libquorvista/SceneWrapper.h"
#include "tools/ImageSequenceReader.h"
#include "tools/SceneFileOutput.h"
#include "tools/SceneToolRun.h"
#include "tools/TexturePng.h"

namespace {

constexpr int kExtracted = 0;
constexpr int kFailed = 1;
constexpr int kNotLoaded = kSceneToolNotWritten;
constexpr int kWrongCall = kSceneToolWrongCall;
constexpr int kMaxThreads = 1024;

struct Options {
    std::string in;
    std::string out;
    std::string images;  // empty: no image files
    int mesh = -1;       // -1: every mesh
    int shot = -1;       // -1: the shot of the mesh's camera
    int threads = 0;     // 0: one per processor
};

bool ParseCount(const char* text, int least, int most, int& value) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < least || n > most) return false;
    value = static_cast<int>(n);
    return true;
}

bool Parse(int argc, char** argv, Options& options) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" || arg == "--mesh" || arg == "--shot") {
            if (++i == argc) return false;
            int& value = arg == "--threads" ? options.threads : arg == "--mesh" ? options.mesh : options.shot;
            if (!ParseCount(argv[i], arg == "--threads" ? 1 : 0, arg == "--threads" ? kMaxThreads : INT32_MAX, value))
                return false;
        } else if (arg == "--images") {
            if (++i == argc || argv[i][0] == '\0') return false;
            options.images = argv[i];
        } else if (positional == 0) {
            options.in = arg;
            ++positional;
        } else if (positional == 1) {
            options.out = arg;
            ++positional;
        } else {
            return false;
        }
    }
    return positional == 2;
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qvs-texture: %s\n", why.c_str());
    return kFailed;
}

// The shots' footage as the image-sequence reader opened it; a shot whose footage did not open gives
// nothing, and neither does a frame that could not be read.
class SequenceFootage : public MTGFootage {
  public:
    explicit SequenceFootage(QvoI& app) : app_(app) {}
    uint64_t Dim(ShInt shot) override {
        const std::shared_ptr<ShotCache> cache = Opened(shot);
        return cache ? cache->GetDim() : 0;
    }
    ImgBuffer* Borrow(ShInt shot, int frame) override {
        const std::shared_ptr<ShotCache> cache = Opened(shot);
        ImgBuffer* image = cache ? cache->BorrowImage(frame, 0) : nullptr;
        // The reader gives every frame it reads its sample type; the shot cache's placeholder for a frame
        // it could not read has none.
        if (image && image->SourceType() < 0) {
            image->Release();
            return nullptr;
        }
        return image;
    }
    // The frames of the shot's footage; 0 when it did not open.
    int64_t Frames(ShInt shot) {
        const std::shared_ptr<ShotCache> cache = Opened(shot);
        return cache ? int64_t{cache->reader->Len()} * cache->FieldFactor() : 0;
    }

  private:
    std::shared_ptr<ShotCache> Opened(ShInt shot) {
        std::shared_ptr<ShotCache> cache = app_.GetShotCache(shot);
        return cache && cache->reader && cache->reader->Type() == 'i' ? cache : nullptr;
    }
    QvoI& app_;
};

std::vector<Mint> MeshesToExtract(const QvoI& app, const Options& options) {
    std::vector<Mint> meshes;
    for (Mint m = 0; m < app.GetCount(kMeshRoot); ++m)
        if (app.GetI(kMeshRoot, m, kMeshTexEnabled) != 0 && (options.mesh < 0 || m == options.mesh))
            meshes.push_back(m);
    return meshes;
}

// The camera of object; of a mesh without an object (one in world space), the scene's first camera; -1
// when there is none.
Pint CameraOf(const QvoI& app, Pint object) {
    const int objects = app.GetCount(3);
    for (Pint o = 0; o < objects && object < 0; ++o)
        if (app.GetI(3, o, objf::kCamera) == o) object = o;
    const Pint camera = object >= 0 && object < objects ? app.GetI(3, object, objf::kCamera) : -1;
    return camera >= 0 && camera < objects ? camera : -1;
}

// Gives a mesh without a texture shot the one asked for or the one its object's camera films, and says
// so; false with a message when there is none.
bool ChooseTextureShot(QvoI& app, Mint mesh, int asked) {
    if (app.GetI(kMeshRoot, mesh, kMeshTexShot) >= 0) return true;
    ShInt shot = asked;
    if (shot < 0) {
        const Pint camera = CameraOf(app, app.GetI(kMeshRoot, mesh, kMeshObject));
        shot = camera >= 0 ? app.GetI(3, camera, objf::kShot) : -1;
    }
    if (shot < 0 || shot >= app.GetCount(1)) {
        Refuse("mesh " + std::to_string(mesh) + " has no texture shot and no camera filming one; give --shot N");
        return false;
    }
    app.GetScene()->Set(DT_INT, &shot, sizeof shot, kMeshRoot, mesh, kMeshTexShot);
    std::fprintf(stderr, "qvs-texture: mesh %d has no texture shot: it takes shot %d\n", mesh, shot);
    return true;
}

// False with a message when the frames of the mesh's texture shot are not within its footage: frames
// before it or past it could not be read.
bool FramesInFootage(QvoI& app, SequenceFootage& footage, Mint mesh) {
    const ShInt shot = app.GetI(kMeshRoot, mesh, kMeshTexShot);
    const int64_t first = app.GetI(1, shot, shotf::kFirstFrame), last = app.GetI(1, shot, shotf::kLastFrame);
    const int64_t frames = footage.Frames(shot);
    if (first > last || (first >= 0 && last < frames)) return true;
    Refuse("mesh " + std::to_string(mesh) + ": the frames " + std::to_string(first) + " to " +
           std::to_string(last) + " of shot " + std::to_string(shot) + " are not within the " +
           std::to_string(frames) + " frames of its footage (from 0); nothing is extracted");
    return false;
}

// False with a message when the image could not be written; its name is made unique among taken.
bool WriteImage(const QvoI& app, Mint mesh, const Options& options, std::set<std::string>* taken) {
    const int width = app.GetI(kMeshRoot, mesh, kMeshTexWidth),
              height = app.GetI(kMeshRoot, mesh, kMeshTexHeight);
    std::vector<FRGBA> texels(static_cast<size_t>(app.GetLength(kMeshRoot, mesh, kMeshTexture)) /
                              sizeof(FRGBA));
    ReadDatum(&app, kMeshRoot, mesh, kMeshTexture, texels.data(),
              static_cast<int>(texels.size() * sizeof(FRGBA)));
    RString name;
    app.GetRS(name, kMeshRoot, mesh, kMeshName);
    const std::string path =
        (std::filesystem::path(options.images) / TextureFileName(name.Text(), mesh, taken)).string();
    const char* scene = SamePlace(path, options.in)    ? "input"
                        : SamePlace(path, options.out) ? "output"
                                                       : nullptr;
    std::string error;
    if (scene) error = "cannot write " + path + ": it is the " + scene + " scene";
    if (scene || !WriteTexturePng(path, width, height, texels, &error)) return Refuse(error) == kExtracted;
    std::printf("%s\n", path.c_str());
    return true;
}

// Writes the images of the meshes into the folder of --images, made when it is missing; false with a
// message for each one not written.
bool WriteImages(const QvoI& app, const std::vector<Mint>& meshes, const Options& options) {
    std::error_code made;
    std::filesystem::create_directories(options.images, made);
    if (made) return Refuse("cannot make the folder " + options.images + ": " + made.message()) == kExtracted;
    std::set<std::string> taken;
    bool written = true;
    for (const Mint m : meshes) written = WriteImage(app, m, options, &taken) && written;
    return written;
}

int Extract(const Options& options) {
    if (options.threads > 0 && !task_server) task_server = new ParallelServer(options.threads);
    RegisterImageSequenceReader([](const std::string& line) {
        static std::mutex lock;
        std::lock_guard<std::mutex> hold(lock);
        std::fprintf(stderr, "qvs-texture: %s\n", line.c_str());
    });
    QuorvistaLib::SceneWrapper wrapper(QuorvistaLib::QuorvistaInstance::instance());
    QvoI& app = wrapper.application();
    if (app.Load(options.in.c_str()) != 0) {
        std::fprintf(stderr, "qvs-texture: %s\n", SceneLoadFailureText(options.in, app.loadFailure).c_str());
        return kNotLoaded;
    }
    if (options.mesh >= app.GetCount(kMeshRoot))
        return Refuse("the scene has no mesh " + std::to_string(options.mesh) + "; nothing is extracted");
    if (options.shot >= app.GetCount(1))
        return Refuse("the scene has no shot " + std::to_string(options.shot) + "; nothing is extracted");
    const std::vector<Mint> meshes = MeshesToExtract(app, options);
    if (options.mesh >= 0 && meshes.empty())
        return Refuse("mesh " + std::to_string(options.mesh) +
                      " has texture extraction off; nothing is extracted");
    if (meshes.empty()) return Refuse("no mesh has texture extraction on; nothing is extracted");
    for (const Mint m : meshes)
        if (!ChooseTextureShot(app, m, options.shot)) return kFailed;
    app.ReloadAll();
    SequenceFootage footage(app);
    for (const Mint m : meshes) {
        const ShInt shot = app.GetI(kMeshRoot, m, kMeshTexShot);
        if (shot >= app.GetCount(1))
            return Refuse("mesh " + std::to_string(m) + ": its texture shot " + std::to_string(shot) +
                          " is not in the scene");
        if (footage.Frames(shot) > 0) {
            if (!FramesInFootage(app, footage, m)) return kFailed;
            continue;
        }
        RString file;
        app.GetRS(file, 1, shot, shotf::kFileName);
        return Refuse("mesh " + std::to_string(m) + ": the footage \"" + file.Text() + "\" of shot " +
                      std::to_string(shot) + " could not be opened (" + FootageOpenFailure(file.Text()) +
                      "); nothing is extracted");
    }
    int volatile cancel = 0;
    double volatile progress = 0;
    MTGRunReport report;
    ComputeTextures(&app, options.mesh, &cancel, &progress, &footage, &report);
    for (const MTGRunReport::Refusal& r : report.refusals)
        Refuse("mesh " + std::to_string(r.mesh) + ": " + r.why);
    if (!report.refusals.empty()) return Refuse("nothing is extracted; " + options.out + " is not written");
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) {
        std::fprintf(stderr, "qvs-texture: %s\n", error.c_str());
        return kNotLoaded;
    }
    const bool written = options.images.empty() || WriteImages(app, meshes, options);
    if (report.unreadFrames > 0)
        return Refuse(std::to_string(report.unreadFrames) +
                      " frames could not be read; they add nothing to the textures");
    return written ? kExtracted : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: qvs-texture IN.qvs OUT.qvs [--mesh N] [--shot N] [--images DIR] [--threads N]\n");
        return kWrongCall;
    }
    return RunSceneTool("qvs-texture", options.in, options.out, [&options] { return Extract(options); });
}
