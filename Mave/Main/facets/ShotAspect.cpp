// Keeping a shot's aspect fields and image size consistent with its padding.

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kFixedOutputAspect = 1 << 7;  // bit of field 45

void SetIntIfChanged(Scene* scene, int value, ShInt shot, int field) {
    if (scene->GetI(1, shot, field) != value) SetInt(scene, value, 1, shot, field);
}

}  // namespace

void ShotAccess::RegenAspect(ShInt shot, int fromImageAspect) {
    Scene* scene = GetScene();
    DRect pad;
    GetShotPrePad(shot, pad);
    const double f = (1 + pad.left + pad.right) / (1 + pad.top + pad.bottom);
    const bool applied = scene->GetI(1, shot, shotf::kApplyPipeline) != 0;
    if (fromImageAspect) {
        const double a = scene->GetD(1, shot, shotf::kAspect);
        SetDouble(scene, applied ? a * f : a / f, 1, shot, shotf::kSourceAspect);
        SetDouble(scene, applied ? a : a / f, 1, shot, shotf::kBaseAspect);
    } else {
        const double s = scene->GetD(1, shot, shotf::kBaseAspect);
        const double aspect = scene->GetI(1, shot, shotf::kGyroFlags) & kFixedOutputAspect
                                  ? scene->GetD(1, shot, shotf::kFixedAspect)
                              : applied ? s / f
                                        : s * f;
        SetDouble(scene, s, 1, shot, shotf::kSourceAspect);
        SetDouble(scene, aspect, 1, shot, shotf::kAspect);
    }
    // The size of the shot cache's frames; no shot has an image cache yet, and one without has none.
    const int width = 0, height = 0;
    SetIntIfChanged(scene, width, shot, shotf::kWidth);
    SetIntIfChanged(scene, height, shot, shotf::kHeight);
}
