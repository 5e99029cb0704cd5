// The application object: construction from preferences, the active object and the refresh.

#include "Mave/Main/facets/QvoI.h"

#include <algorithm>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"

QvoI* direct_qvs = nullptr;

namespace {

constexpr int kInitialViewFlags = 0xC162ED;
constexpr uint64_t kDefaultShotDim = uint64_t{1080} << 32 | 1920;

}  // namespace

QvoI::QvoI(int nameCamera, std::shared_ptr<app::IUserInterface> ui) : userInterface(std::move(ui)) {
    manyFloatingWindows = PrefInt(66);
    viewFlags = kInitialViewFlags;
    if (PrefInt(45)) viewFlags |= 0x800;
    if (PrefInt(76)) viewFlags |= 0x100;
    viewFlags |= PrefInt(72) & 0x300010;
    trackerAppearance = PrefInt(77);
    if (PrefInt(32)) viewFlags |= 0x8000;
    if (nameCamera == 0) defaultCameraName = "Camera";
}

uint64_t QvoI::GetShotDim(ShInt) { return kDefaultShotDim; }

void QvoI::UpdateZWT(Pint) {}
void QvoI::AddCameraSpline(ShInt shot, Pint camera) {
    SetSplineObj(NewSpline(shot, scene::FullSpline), camera);
}

void QvoI::SetActiveObject(Pint object, int quiet) {
    if (!HasEntity(this, 3, object)) return;
    activeObject = object;
    if (quiet == 0) SetInt(this, object, 0, 6, -1);
    activeShot = GetI(3, object, objf::kShot);
    rangeStart = GetI(1, activeShot, shotf::kFirstFrame);
    rangeEnd = GetI(1, activeShot, shotf::kLastFrame);
    if (quiet == 0) {
        for (TkInt t = 0; t < TrackerCount(); ++t)
            if (GetI(2, t, 12) != 0) SetInt(this, 0, 2, t, 12);
        selected.count = 0;
        selectionStale = 1;
    }
    ReloadAll();
}

void QvoI::ReloadAll() {
    activeObject = GetI(0, 6);
    activeShot = GetI(3, activeObject, objf::kShot);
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
