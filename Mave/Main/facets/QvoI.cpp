// The application object: construction from preferences, shot image sizes and the refresh.

#include "Mave/Main/facets/QvoI.h"

#include <algorithm>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/image/ShotCache.h"

QvoI* direct_qvs = nullptr;

namespace {

constexpr int kInitialViewFlags = 0xC162ED;
constexpr uint64_t kDefaultShotDim = uint64_t{1080} << 32 | 1920;

}  // namespace

QvoI::QvoI(int nameCamera, std::shared_ptr<app::IUserInterface> ui) : userInterface(std::move(ui)) {
    manyFloatingWindows = PrefInt(66);
    openGLCamera = PrefInt(62);
    openGL3D = PrefInt(63);
    softwareMeshRender = PrefInt(199);
    viewFlags = kInitialViewFlags;
    if (PrefInt(45)) viewFlags |= 0x800;
    if (PrefInt(76)) viewFlags |= 0x100;
    viewFlags |= PrefInt(72) & 0x300010;
    trackerAppearance = PrefInt(77);
    const struct { int pref, bit; } kBurnBits[] = {{478, 4}, {479, 1}, {480, 2}, {481, 8}};
    for (const auto& b : kBurnBits)
        if (PrefInt(b.pref)) burnFlags |= b.bit;
    burnWhat = PrefInt(476);
    if (PrefInt(32)) viewFlags |= 0x8000;
    if (nameCamera == 0) defaultCameraName = "Camera";

    wholeAffectsMeshes = PrefInt(298);
    keyAllSplinePoints[0] = PrefInt(345);
    keyAllSplinePoints[1] = PrefInt(345);
    groupByColor = PrefInt(75);
    showPaths = PrefInt(338);
    showSeedKeys = PrefInt(365);
    objectColorPaths = PrefInt(423);
    timebarBackground = PrefInt(315);
    keyAutogenerate = PrefInt(73);
    autoSmooth = PrefInt(74);
    showViewportSpacing = PrefInt(447);
    rotationSnap = PrefDouble(515);
    greenscreenAlpha = PrefDouble(490);
}

uint64_t QvoI::GetShotDim(ShInt shot) {
    const std::shared_ptr<ShotCache> cache = GetShotCache(shot);
    return cache ? cache->GetDim() : kDefaultShotDim;
}

void QvoI::UpdateZWT(Pint) {}
void QvoI::AddCameraSpline(ShInt shot, Pint camera) {
    SetSplineObj(NewSpline(shot, scene::FullSpline), camera);
}

void QvoI::ReloadAll() {
    ReloadShots();
    activeObject = GetI(0, 6);
    activeShot = GetI(3, activeObject, objf::kShot);
    SetgBiasFrameNum(activeShot);
    const int first = GetI(1, activeShot, shotf::kFirstFrame);
    const int last = GetI(1, activeShot, shotf::kLastFrame);
    if (currentFrame < first) currentFrame = std::min(first, last);
    if (currentFrame > last) currentFrame = last;
    if (rangeStart < first || rangeStart > last || rangeEnd < first || rangeEnd > last) {
        rangeStart = first;
        rangeEnd = last;
    }
    Tab<CamView*> views;
    const int viewCount = CamViewList(views);
    for (int i = 0; i < viewCount; ++i) views[i]->CheckShotObj();
    ReloadTrackers();
}
