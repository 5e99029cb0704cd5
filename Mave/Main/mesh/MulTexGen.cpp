// The texture extraction run: the frame loop over one shot, and the entry point over meshes and shots.

#include "Mave/Main/mesh/MulTexGen.h"

#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/RotoAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kShotAlpha = 64;
constexpr int kShotSplines = 9;
constexpr int kShot360 = 118;
constexpr int kPrefTexDistanceWeighting = 239;

class ShotCacheFootage : public MTGFootage {
  public:
    explicit ShotCacheFootage(QvoI* app) : app_(app) {}
    uint64_t Dim(ShInt shot) override {
        const std::shared_ptr<ShotCache> cache = app_->GetShotCache(shot);
        return cache ? cache->GetDim() : 0;
    }
    ImgBuffer* Borrow(ShInt shot, int frame) override {
        const std::shared_ptr<ShotCache> cache = app_->GetShotCache(shot);
        return cache ? cache->BorrowImage(frame, 0) : nullptr;
    }

  private:
    QvoI* app_;
};

}  // namespace

MulTexGen::MulTexGen(QvoI* app, ShInt shot, int volatile* cancel, double volatile* progress,
                     MTGFootage* footage)
    : app(app), shot(shot), footage(footage), cancel(cancel), progress(progress) {
    const Scene* scene = app->GetScene();
    const uint64_t dim = footage->Dim(shot);
    sourceWidth = static_cast<int>(dim & 0xFFFFFFFFu);
    sourceHeight = static_cast<int>(dim >> 32);
    firstFrame = scene->GetI(1, shot, shotf::kFirstFrame);
    lastFrame = scene->GetI(1, shot, shotf::kLastFrame);
    shotAlpha = scene->GetI(1, shot, kShotAlpha);
    is360 = scene->GetI(1, shot, kShot360) & 1;
    shotAspect = scene->GetD(1, shot, shotf::kAspect);
    const int objects = scene->GetCount(3);
    for (Pint o = 0; o < objects && camera < 0; ++o)
        if (scene->GetI(3, o, objf::kShot) == shot && scene->GetI(3, o, objf::kCamera) == o) camera = o;
    if (camera >= 0) worldSize = scene->GetD(3, camera, objf::kWorldSize);
    distanceWeighting = PrefInt(kPrefTexDistanceWeighting);
    // Raster runs hold 16-bit columns: wider footage is not extracted.
    if (sourceWidth > 0 && sourceHeight > 0 && sourceWidth <= 65535 && sourceHeight <= 65535)
        links = std::make_unique<MTGImageBuffer>(sourceWidth, sourceHeight);
}

MulTexGen::~MulTexGen() = default;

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

bool MulTexGen::Wanted(int k, bool& splines) const {
    splines = false;
    bool any = false;
    for (const auto& m : meshes) {
        if (selected >= 0 && m->Index() != requested) continue;
        if (!m->IsActive() || !m->TrackOn(k)) continue;
        any = true;
        if (m->UsesGarbage()) splines = true;
    }
    return any;
}

void MulTexGen::LoadSplines(int k) {
    garbage.clear();
    Scene* scene = app->GetScene();
    const int n =
        scene->GetSafeType(1, shot, kShotSplines) == DT_LIS ? scene->GetCount(1, shot, kShotSplines) : 0;
    for (int i = 0; i < n; ++i) {
        const SplineID id = scene->GetI(1, shot, kShotSplines, i);
        if (scene->GetI(8, id, splinef::kObject) >= 0 || scene->GetI(8, id, splinef::kNotGarbage) != 0)
            continue;
        if (!app->GetSplineEnable(id, k)) continue;
        garbage.push_back(std::make_unique<scene::Spline>(app, id, k, 0.001));
    }
}

void MulTexGen::ProcessFrame(int k) {
    bool splines = false;
    if (!Wanted(k, splines)) return;
    ImgBuffer* image = footage->Borrow(shot, k);
    // A frame the footage cannot give, or gives at another size than the shot's, is passed over: the
    // fetchers read within the shot's size.
    if (!image) return;
    if (image->Wid() != sourceWidth || image->Hei() != sourceHeight) {
        image->Release();
        return;
    }
    for (const auto& m : meshes) {
        if (Cancelled()) break;
        m->Build(k, image);
    }
    image->Release();
    if (Cancelled()) return;
    if (splines) LoadSplines(k);
    links->Reset();
    for (const auto& m : meshes) {
        if (Cancelled()) return;
        if (m->Blocking()) m->Accumulate(links.get());
    }
    for (const auto& m : meshes) {
        if (Cancelled()) return;
        if (selected < 0 || m->Index() == requested) m->AccumulateTexture(links.get());
    }
}

int MulTexGen::Run() {
    // Without a camera or footage the shot has nothing to give: its textures stay as they are.
    if (camera < 0 || !links) return 1;
    for (int k = firstFrame; k <= lastFrame; ++k) {
        ProcessFrame(k);
        if (Cancelled()) return 0;
        if (progress) *progress = static_cast<double>(k - firstFrame) * 100 / (lastFrame - firstFrame + 1);
    }
    for (const auto& m : meshes) {
        if (selected >= 0 && m->Index() != requested) continue;
        m->Expand();
        m->SaveTexture();
    }
    return 1;
}

namespace {

int RunShot(QvoI* app, ShInt shot, Mint mesh, int volatile* cancel, double volatile* progress,
            MTGFootage* footage) {
    MulTexGen gen(app, shot, cancel, progress, footage);
    gen.Build(mesh);
    return gen.Run();
}

}  // namespace

int ComputeTextures(QvoI* app, Mint mesh, int volatile* cancel, double volatile* progress,
                    MTGFootage* footage) {
    ShotCacheFootage shotCaches(app);
    if (!footage) footage = &shotCaches;
    Scene* scene = app->GetScene();
    if (mesh >= 0) {
        ShInt shot = scene->GetI(kMeshRoot, mesh, kMeshTexShot);
        if (shot < 0) {
            shot = app->GetActiveShot();
            scene->Set(DT_INT, &shot, sizeof shot, kMeshRoot, mesh, kMeshTexShot);
        }
        RunShot(app, shot, mesh, cancel, progress, footage);
        return cancel && *cancel ? 0 : 1;
    }
    const int shots = scene->GetCount(1);
    for (ShInt s = 0; s < shots; ++s) {
        RunShot(app, s, -1, cancel, progress, footage);
        if (cancel && *cancel) return 0;
    }
    return 1;
}
