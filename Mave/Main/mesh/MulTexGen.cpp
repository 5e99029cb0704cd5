// The texture extraction run: the frame loop over one shot, and the entry point over meshes and shots.

#include "Mave/Main/mesh/MulTexGen.h"

#include <climits>
#include <cmath>

#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/RotoAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kShotAlpha = 64;
constexpr int kShotSplines = 9;
constexpr int kShot360 = 118;
constexpr int kPrefTexDistanceWeighting = 239;

class ShotCacheFootage : public MTGFootage {
  public:
    explicit ShotCacheFootage(QvoI* app) : app_(app) {}
    // A shot without a cache gives 0, which the run later reports as having no footage.
    uint64_t Dim(ShInt shot) override {
        const std::shared_ptr<ShotCache> cache = app_->GetShotCache(shot);
        return cache ? cache->GetDim() : 0;
    }
    // A non-null image is on loan, and the caller must Release it. Null means the frame could not
    // be had.
    ImgBuffer* Borrow(ShInt shot, int frame) override {
        const std::shared_ptr<ShotCache> cache = app_->GetShotCache(shot);
        ImgBuffer* image = cache ? cache->BorrowImage(frame, 0) : nullptr;
        // The shot cache stands a placeholder in for a frame it could not read.
        if (dynamic_cast<EmptyImgBuffer*>(image)) {
            image->Release();
            return nullptr;
        }
        return image;
    }

  private:
    QvoI* app_;
};

std::string FrameText(int k) { return " at frame " + std::to_string(k); }

}  // namespace

// Gathers the shot's fixed settings; whether they are usable is judged later by ShotRefusal.
// footage, cancel and progress are kept as bare pointers and must outlive the run.
MulTexGen::MulTexGen(QvoI* app, ShInt shot, int volatile* cancel, double volatile* progress,
                     MTGFootage* footage)
    : app(app), shot(shot), footage(footage), cancel(cancel), progress(progress) {
    const Scene* scene = app->GetScene();
    const uint64_t dim = footage->Dim(shot);
    // The size is packed with the width in the low 32 bits and the height in the high 32 bits.
    sourceWidth = static_cast<int>(dim & 0xFFFFFFFFu);
    sourceHeight = static_cast<int>(dim >> 32);
    firstFrame = scene->GetI(1, shot, shotf::kFirstFrame);
    lastFrame = scene->GetI(1, shot, shotf::kLastFrame);
    shotAlpha = scene->GetI(1, shot, kShotAlpha);
    is360 = scene->GetI(1, shot, kShot360) & 1;
    shotAspect = scene->GetD(1, shot, shotf::kAspect);
    const int objects = scene->GetCount(3);
    // The camera is the first object of the shot that names itself as its own camera.
    for (Pint o = 0; o < objects && camera < 0; ++o)
        if (scene->GetI(3, o, objf::kShot) == shot && scene->GetI(3, o, objf::kCamera) == o) camera = o;
    if (camera >= 0) worldSize = scene->GetD(3, camera, objf::kWorldSize);
    distanceWeighting = PrefInt(kPrefTexDistanceWeighting);
}

MulTexGen::~MulTexGen() = default;

// Must come before Run, which works on the list filled here. Every mesh is added even when one is
// requested, because the others may block the view of it.
int MulTexGen::Build(Mint mesh) {
    requested = mesh;
    const int count = app->GetScene()->GetCount(kMeshRoot);
    for (Mint m = 0; m < count; ++m) {
        meshes.push_back(std::make_unique<MTGMesh>(this, m, mesh, shot));
        meshes.back()->SetRunIndex(m);
        if (m == mesh) selected = m;
    }
    return 1;
}

// Tells whether frame k contributes to a texture this run makes, and sets splines when a
// contributing mesh honours garbage splines.
bool MulTexGen::Wanted(int k, bool& splines) const {
    splines = false;
    bool any = false;
    for (const auto& m : meshes) {
        // In a run for one mesh the others do not make a frame wanted, though they still block in
        // ProcessFrame.
        if (selected >= 0 && m->Index() != requested) continue;
        if (!m->IsActive() || !m->TrackOn(k)) continue;
        any = true;
        if (m->UsesGarbage()) splines = true;
    }
    return any;
}

// Rebuilds the garbage list for frame k, because a spline may be enabled on some frames only.
void MulTexGen::LoadSplines(int k) {
    garbage.clear();
    Scene* scene = app->GetScene();
    const int n =
        scene->GetSafeType(1, shot, kShotSplines) == DT_LIS ? scene->GetCount(1, shot, kShotSplines) : 0;
    for (int i = 0; i < n; ++i) {
        const SplineID id = scene->GetI(1, shot, kShotSplines, i);
        // Splines that belong to an object or are marked as not garbage mask nothing here.
        if (scene->GetI(8, id, splinef::kObject) >= 0 || scene->GetI(8, id, splinef::kNotGarbage) != 0)
            continue;
        if (!app->GetSplineEnable(id, k)) continue;
        garbage.push_back(std::make_unique<scene::Spline>(app, id, k, 0.001));
    }
}

// Returns the reason the shot cannot be run, or an empty string. Run asks before allocating the
// link buffer, whose size depends on these limits.
std::string MulTexGen::ShotRefusal() const {
    const std::string name = "shot " + std::to_string(shot);
    if (camera < 0) return "no camera films " + name;
    if (sourceWidth <= 0 || sourceHeight <= 0) return name + " has no footage";
    // Raster runs hold 16-bit columns, and the link buffer counts its pixels in an int.
    if (sourceWidth > 65535 || sourceHeight > 65535 || int64_t{sourceWidth} * sourceHeight > INT_MAX)
        return "the footage of " + name + " is " + std::to_string(sourceWidth) + " x " +
               std::to_string(sourceHeight) + " pixels, more than 65535 pixels wide or high";
    // Both ends count, so frames 0 to 99 are 100. The sum is made in 64 bits because the ends may
    // lie further apart than an int can hold.
    if (int64_t{lastFrame} - firstFrame + 1 > kMTGMostFrames)
        return "the frames " + std::to_string(firstFrame) + " to " + std::to_string(lastFrame) + " of " +
               name + " are more than the " + std::to_string(kMTGMostFrames) + " frames a run goes over";
    return std::string();
}

// Returns the reason the camera is unusable at frame k, or an empty string.
std::string MulTexGen::CameraRefusal(int k) const {
    ObjectAccess& objects = app->GetObjectAccess();
    Transform pose;
    if (objects.GetObjTrans(camera, k, pose, nullptr) != 0 && !IsFiniteTransform(pose))
        return "the camera's path is not finite" + FrameText(k);
    double fov = 0;
    objects.GetObjFOV(camera, k, fov);
    if (!std::isfinite(fov)) return "the camera's field of view is not finite" + FrameText(k);
    // Equirectangular frames are not projected through it.
    if (!is360 && !(fov > 0 && fov < kPi))
        return "the camera's field of view" + FrameText(k) + ", " + std::to_string(fov) +
               " radians, is not between 0 and pi";
    if (!std::isfinite(objects.GetObjAnamorphDistance(camera, k)))
        return "the camera's anamorphic distance is not finite" + FrameText(k);
    return std::string();
}

void MulTexGen::RefuseAll(const std::string& why) {
    for (const auto& m : meshes)
        if (m->IsActive()) report.refusals.push_back({m->Index(), why});
}

// Adds one frame in a fixed order: the meshes are built from the image, the blocking ones fill the
// link buffer, then the textures are accumulated against it.
void MulTexGen::ProcessFrame(int k) {
    bool splines = false;
    if (!Wanted(k, splines)) return;
    ImgBuffer* image = footage->Borrow(shot, k);
    // A frame the footage cannot give, or gives at another size than the shot's, adds nothing: the
    // fetchers read within the shot's size.
    if (image && (image->Wid() != sourceWidth || image->Hei() != sourceHeight)) {
        // The image is on loan, so it is given back before the frame is counted as unread.
        image->Release();
        image = nullptr;
    }
    if (!image) {
        ++report.unreadFrames;
        return;
    }
    for (const auto& m : meshes) {
        // Leaves the loop instead of returning, so that a cancelled frame still releases its image
        // below.
        if (Cancelled()) break;
        m->Build(k, image);
    }
    image->Release();
    if (Cancelled()) return;
    if (splines) LoadSplines(k);
    links->Reset();
    // All blocking meshes must be in the buffer before the first AccumulateTexture, or a mesh late
    // in the list would not hide an earlier one.
    for (const auto& m : meshes) {
        if (Cancelled()) return;
        if (m->Blocking()) m->Accumulate(links.get());
    }
    for (const auto& m : meshes) {
        if (Cancelled()) return;
        if (selected < 0 || m->Index() == requested) m->AccumulateTexture(links.get());
    }
}

// Returns 0 only when cancelled. A refused run returns 1 as well, so the reasons have to be read
// from report.
int MulTexGen::Run() {
    bool any = false;
    for (const auto& m : meshes) {
        if (!m->Textured()) continue;
        if (!m->Refusal().empty()) report.refusals.push_back({m->Index(), m->Refusal()});
        any = any || m->IsActive();
    }
    if (!any) return 1;
    const std::string why = ShotRefusal();
    if (!why.empty()) {
        RefuseAll(why);
        return 1;
    }
    // In 64 bits: the last frame may be the largest int.
    for (int64_t k = firstFrame; k <= lastFrame; ++k) {
        bool splines = false;
        if (Cancelled()) return 0;
        if (!Wanted(static_cast<int>(k), splines)) continue;
        // The camera is checked on all wanted frames before the first is processed, so a bad pose
        // late in the shot refuses the run before any texture is touched.
        const std::string unusable = CameraRefusal(static_cast<int>(k));
        if (unusable.empty()) continue;
        RefuseAll(unusable);
        return 1;
    }
    links = std::make_unique<MTGImageBuffer>(sourceWidth, sourceHeight);
    for (int64_t k = firstFrame; k <= lastFrame; ++k) {
        ProcessFrame(static_cast<int>(k));
        // Cancelling during the frames returns before the saving loop, so no half-accumulated
        // texture is stored.
        if (Cancelled()) return 0;
        // Counts from the first frame over the number of frames: for frames 1 to 4 the values are
        // 0, 25, 50 and 75.
        if (progress)
            *progress = (static_cast<double>(k) - firstFrame) * 100 /
                        (static_cast<double>(lastFrame) - firstFrame + 1);
    }
    for (const auto& m : meshes) {
        if (selected >= 0 && m->Index() != requested) continue;
        if (!m->IsActive()) continue;
        m->Expand();
        // A failed save is reported for its mesh, and the loop goes on to the others.
        if (!m->SaveTexture()) report.refusals.push_back({m->Index(), "memory ran out saving its texture"});
    }
    return 1;
}

namespace {

// Runs one shot with a generator of its own and appends its findings to report, so results of
// several shots add up there.
int RunShot(QvoI* app, ShInt shot, Mint mesh, int volatile* cancel, double volatile* progress,
            MTGFootage* footage, MTGRunReport* report) {
    MulTexGen gen(app, shot, cancel, progress, footage);
    gen.Build(mesh);
    const int result = gen.Run();
    if (report) {
        report->refusals.insert(report->refusals.end(), gen.report.refusals.begin(),
                                gen.report.refusals.end());
        report->unreadFrames += gen.report.unreadFrames;
    }
    return result;
}

}  // namespace

// A mesh of 0 or more is extracted over its own shot; a negative one runs all shots in turn.
// Returns 0 when the cancel flag is set, otherwise 1 even if meshes were refused, which only
// report shows.
int ComputeTextures(QvoI* app, Mint mesh, int volatile* cancel, double volatile* progress,
                    MTGFootage* footage, MTGRunReport* report) {
    // Declared at function level because footage may point to it through all the runs.
    ShotCacheFootage shotCaches(app);
    if (!footage) footage = &shotCaches;
    Scene* scene = app->GetScene();
    if (mesh >= 0) {
        ShInt shot = scene->GetI(kMeshRoot, mesh, kMeshTexShot);
        if (shot < 0) {
            shot = app->GetActiveShot();
            // The active shot is written back to the mesh, so later runs use that shot even after
            // another becomes active.
            scene->Set(DT_INT, &shot, sizeof shot, kMeshRoot, mesh, kMeshTexShot);
        }
        RunShot(app, shot, mesh, cancel, progress, footage, report);
        return cancel && *cancel ? 0 : 1;
    }
    const int shots = scene->GetCount(1);
    for (ShInt s = 0; s < shots; ++s) {
        RunShot(app, s, -1, cancel, progress, footage, report);
        // Shots finished before the cancellation keep the textures they saved.
        if (cancel && *cancel) return 0;
    }
    return 1;
}
