// Keeping a shot's aspect fields and image size consistent with its padding.

#include <cmath>
#include <memory>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kFixedOutputAspect = 1 << 7;  // bit of field 45
constexpr int kReaderlessWidth = 1920, kReaderlessHeight = 1080;

// Skips the write when the value is already stored, so calling RegenAspect again with the same
// image size adds no size edit to the undo step.
void SetIntIfChanged(Scene* scene, int value, ShInt shot, int field) {
    if (scene->GetI(1, shot, field) != value) SetInt(scene, value, 1, shot, field);
}

}  // namespace

void ShotAccess::RegenAspect(ShInt shot, int fromImageAspect) {
    Scene* scene = GetScene();
    DRect pad;
    GetShotPrePad(shot, pad);
    // Padding of 0.1 on the left and right with none above or below gives f = 1.2 / 1 = 1.2.
    double f = (1 + pad.left + pad.right) / (1 + pad.top + pad.bottom);
    // Padding from a damaged file must not turn the aspects into infinities or signs.
    if (!std::isfinite(f) || f <= 0) f = 1;
    const bool applied = scene->GetI(1, shot, shotf::kApplyPipeline) != 0;
    // The flag names the side that is taken as given: non-zero derives fields 34 and 35 from field
    // 1, zero derives fields 34 and 1 from field 35.
    if (fromImageAspect) {
        const double a = scene->GetD(1, shot, shotf::kAspect);
        // With aspect 1.5 and f = 1.2, an applied pipeline stores 1.8 in field 34 and 1.5 in field
        // 35; unapplied, both become 1.25.
        SetDouble(scene, applied ? a * f : a / f, 1, shot, shotf::kSourceAspect);
        SetDouble(scene, applied ? a : a / f, 1, shot, shotf::kBaseAspect);
    } else {
        const double s = scene->GetD(1, shot, shotf::kBaseAspect);
        // The fixed output aspect wins over both padding cases. Without it and unapplied, 1.25 x
        // 1.2 gives back the 1.5 of the example above.
        const double aspect = scene->GetI(1, shot, shotf::kGyroFlags) & kFixedOutputAspect
                                  ? scene->GetD(1, shot, shotf::kFixedAspect)
                              : applied ? s / f
                                        : s * f;
        SetDouble(scene, s, 1, shot, shotf::kSourceAspect);
        SetDouble(scene, aspect, 1, shot, shotf::kAspect);
    }
    int width = 0, height = 0;
    // The local shared pointer keeps the cache alive while its reader is asked for the size.
    if (const std::shared_ptr<ShotCache> cache = GetShotCache(shot)) {
        width = cache->reader ? cache->reader->Wid() : kReaderlessWidth;
        height = cache->reader ? cache->reader->Hei() : kReaderlessHeight;
    }
    SetIntIfChanged(scene, width, shot, shotf::kWidth);
    SetIntIfChanged(scene, height, shot, shotf::kHeight);
}
