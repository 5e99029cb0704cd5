// A camera view's choice of object: pointing, re-finding by identity and the default.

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

void CamView::SetObj(Pint p) {
    object = p;
    objectId = app->GetRUID(3, p, objf::kIdentity);
    shot = app->GetI(3, p, objf::kShot);
    imageSize = app->GetShotDim(shot);
}

void CamView::CheckShotObj() {
    if (object >= 0 && object < app->GetCount(3) && app->GetRUID(3, object, objf::kIdentity) == objectId) {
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
        const int eye = app->GetI(1, app->GetI(3, object, objf::kShot), shotf::kStereoEye);
        const bool showPartner = stereoMode == kShowOtherEye ||
                                 (stereoMode == kShowLeftEye && eye != kLeftEye) ||
                                 (stereoMode == kShowRightEye && eye != kRightEye);
        if (showPartner) object = partner;
    }
    objectId = app->GetRUID(3, object, objf::kIdentity);
    shot = app->GetI(3, object, objf::kShot);
    viewScale = 1.0;
    viewOffset[0] = viewOffset[1] = 0;
}
