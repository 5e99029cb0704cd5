// Magnified views of a shot's frames, by the shot's own filter and magnification.

#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// The magnification applies to filters 1 to 3 as it stands; the bilinear case handles only 4 and
// 8.
constexpr int kRezFilterField = 67;  // 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell, else bilinear
constexpr int kRezMagnificationField = 7;

}  // namespace

// Picks the cache routine from the shot's filter, then from its magnification. The local shared
// pointer keeps the cache alive during the call. Paths that do not hand reuse to the cache release
// it here, including the one without a cache; the final fallback returns the plain sub-image and
// ignores width and height.
SubImage* ShotAccess::GetRezImage(ShInt shot, int frame, QvRect& rect, int width, int height,
                                  SubImage* reuse) {
    const std::shared_ptr<ShotCache> cache = GetShotCache(shot);
    if (!cache) {
        ReleaseSubImage(reuse);
        return nullptr;
    }
    const Scene* scene = GetScene();
    const int m = scene->GetI(1, shot, kRezMagnificationField);
    const int filter = scene->GetI(1, shot, kRezFilterField);
    if (filter == 1) return cache->GetRezImageL2(frame, rect, m, width, height, reuse);
    if (filter == 2) return cache->GetRezImageL3(frame, rect, m, width, height, reuse);
    if (filter == 3) return cache->GetRezImageM2(frame, rect, m, width, height, reuse);
    if (m == 4) return cache->GetRezImage4(frame, rect, 4, width, height, reuse);
    if (m == 8) return cache->GetRezImage8(frame, rect, 8, width, height, reuse);
    ReleaseSubImage(reuse);
    return cache->GetSubImage(frame, &rect);
}
