// A camera view's choice of object: pointing, re-finding by identity, the default, and the views
// that follow the active object.

#include "Mave/Main/facets/CamView.h"

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"

namespace {

constexpr int kShowOtherEye = 1;
constexpr int kShowLeftEye = 2;
constexpr int kShowRightEye = 3;
constexpr int kLeftEye = 1;
constexpr int kRightEye = 2;

// The index of the object whose identity is id, by bisection over the ascending identities; -1 when
// none has it.
Pint FindObject(const Scene* scene, RUID id) {
    // The bounds -1 and count are never read, so an empty table goes straight to -1.
    Pint lo = -1;
    Pint hi = scene->GetCount(3);
    while (hi - lo > 1) {
        const Pint mid = (lo + hi) / 2;
        const RUID there = scene->GetRUID(3, mid, objf::kIdentity);
        if (there > id)
            hi = mid;
        else if (there < id)
            lo = mid;
        else
            return mid;
    }
    return -1;
}

}  // namespace

// Refreshes everything that depends on the object, so index, identity, shot and image size agree
// afterwards.
void CamView::SetObj(Pint p) {
    object = p;
    objectId = app->GetRUID(3, p, objf::kIdentity);
    shot = app->GetI(3, p, objf::kShot);
    imageSize = app->GetShotDim(shot);
}

void CamView::CheckShotObj() {
    // The index alone is not enough: after an insertion or deletion it may name another object.
    // The range test comes first so that a stale index is not looked up.
    if (object >= 0 && object < app->GetCount(3) && app->GetRUID(3, object, objf::kIdentity) == objectId) {
        // The shot is read again even for an unmoved object, since its shot field may have
        // changed; imageSize stays as it was.
        shot = app->GetI(3, object, objf::kShot);
        return;
    }
    const Pint found = FindObject(app, objectId);
    if (found >= 0)
        SetObj(found);
    else
        SetObjToDefault();
}

void CamView::SetObjToDefault() {
    object = app->activeObject;
    const Pint partner = app->OtherStereo(object);
    if (partner >= 0) {
        // This is the eye of the active object's own shot, not the partner's. With stereoMode 2,
        // an active right eye (2) gives way to its partner, while an active left eye (1) stays.
        const int eye = app->GetI(1, app->GetI(3, object, objf::kShot), shotf::kStereoEye);
        const bool showPartner = stereoMode == kShowOtherEye ||
                                 (stereoMode == kShowLeftEye && eye != kLeftEye) ||
                                 (stereoMode == kShowRightEye && eye != kRightEye);
        if (showPartner) object = partner;
    }
    // Read after the possible swap, so identity and shot belong to the object finally shown.
    objectId = app->GetRUID(3, object, objf::kIdentity);
    shot = app->GetI(3, object, objf::kShot);
    viewScale = 1.0;
    viewOffset[0] = viewOffset[1] = 0;
}

void ShowActiveObject(QvoI& app, const Tab<CamView*>& views) {
    if (views.count == 0) return;
    CamView* ofShot = nullptr;
    for (int i = 0; i < views.count; ++i) {
        // No view has been changed yet at this point, so returning from the middle of the scan
        // leaves them all as they were.
        if (views[i]->object == app.activeObject) return;
        if (views[i]->shot != app.activeShot) continue;
        // The first view of the shot is taken, then replaced at most once, by the first one with a
        // null attachment.
        if (!ofShot || (ofShot->attachment && !views[i]->attachment)) ofShot = views[i];
    }
    if (ofShot) {
        // Must be read before SetObj below overwrites ofShot->object, or the views of the previous
        // partner could not be found.
        const Pint shownPartner = app.OtherStereo(ofShot->object);
        const Pint activePartner = app.OtherStereo(app.activeObject);
        ofShot->SetObj(app.activeObject);
        if (shownPartner < 0 || activePartner < 0) return;
        for (int i = 0; i < views.count; ++i)
            if (views[i]->object == shownPartner) views[i]->SetObj(activePartner);
        return;
    }
    // The early return on an empty list guarantees that views[0] exists; it stays chosen when
    // every view is on hold.
    CamView* chosen = views[0];
    for (int i = 0; i < views.count; ++i) {
        if (views[i]->hold == 0) {
            chosen = views[i];
            break;
        }
    }
    chosen->SetObj(app.activeObject);
}
