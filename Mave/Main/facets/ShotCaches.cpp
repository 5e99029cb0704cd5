// The shot facet's image sources: one shared ShotCache per shot, rebuilt from the tree, and the
// number shown for a shot's first frame.

#include <utility>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/scene/Scene.h"

int gBiasFrameNum = 0;

namespace {

constexpr int kPrefFirstFrameIsOne = 16;  // "first1"

// The shot's file name; empty while the tree holds fewer than two root entries.
RString FileNameOf(const Scene* scene, ShInt shot) {
    RString name;
    if (scene->GetCount(-1) >= 2) scene->GetRS(name, 1, shot, shotf::kFileName);
    return name;
}

}  // namespace

// Pops from the back because the vector's own destruction does not promise an order for its
// elements.
ShotAccess::~ShotAccess() {
    while (!shotCaches.empty()) shotCaches.pop_back();
}

// Runs in passes: take over matching caches, create the rest, open those without a reader, and
// only then let go of what is left over.
void ShotAccess::ReloadShots() {
    const Scene* scene = GetScene();
    // Without a proper root table 1 the count is 0, so every slot is dropped.
    const int n = scene->GetSafeType(1) == 1 ? scene->GetCount(1) : 0;
    std::vector<std::shared_ptr<ShotCache>> old(n);
    // After the swap shotCaches has n empty slots and old holds the previous caches, whose number
    // may differ from n.
    old.swap(shotCaches);

    for (ShInt i = 0; i < n; ++i) {
        const auto identity = static_cast<uint64_t>(scene->GetRUID(1, i, shotf::kIdentity));
        const RString name = FileNameOf(scene, i);
        for (auto it = old.begin(); it != old.end(); ++it) {
            ShotCache& cache = **it;
            if (cache.shotIdentity != identity) continue;
            cache.shot = i;
            // A matching identity is not enough: the file name must be the one the reader was
            // marked with and the mark must still verify. Otherwise the cache stays in old and the
            // shot gets a new one.
            if (cache.reader && name.Cmp(cache.reader->markName) == 0 && cache.reader->VerifyMark() != 0) {
                shotCaches[i] = std::move(*it);
                // The moved-from entry is erased at once, so the search for the next shot does not
                // dereference an empty pointer.
                old.erase(it);
                break;
            }
        }
    }

    int empty = 0;
    for (const auto& cache : shotCaches) empty += cache ? 0 : 1;
    // When two or more shots lack a cache, all of them get one opened on empty names before the
    // next loop opens any on its real file.
    if (empty >= 2) {
        for (ShInt i = 0; i < n; ++i) {
            if (shotCaches[i]) continue;
            shotCaches[i] = std::make_shared<ShotCache>(this, i);
            shotCaches[i]->Open(RString(), RString());
        }
    }
    for (ShInt i = 0; i < n; ++i) {
        if (!shotCaches[i]) shotCaches[i] = std::make_shared<ShotCache>(this, i);
        // Caches that already report a reader, such as those taken over above, are not opened
        // again.
        if (shotCaches[i]->HasReader() != 0) continue;
        RString alpha;
        scene->GetRS(alpha, 1, i, shotf::kAlphaFileName);
        shotCaches[i]->Open(FileNameOf(scene, i), alpha);
    }

    // Held until here, so the leftover caches and what they own outlive the opening of the new
    // ones.
    old.clear();
    for (ShInt i = 0; i < n; ++i) shotCaches[i]->shot = i;
}

std::shared_ptr<ShotCache> ShotAccess::GetShotCache(ShInt shot) const {
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (shot < 0 || static_cast<size_t>(shot) >= shotCaches.size()) return nullptr;
    return shotCaches[shot];
}

// With match frame numbers on, a suggested start of 1001 gives 1001, or 2002 with interlace 1 or
// 2, as each image then counts as two frames.
int ShotAccess::GetShotEffBiasFrame(ShInt shot) const {
    const Scene* scene = GetScene();
    if (scene->GetI(1, shot, shotf::kMatchFrameNumbers) == 0)
        return PrefInt(kPrefFirstFrameIsOne) != 0 ? 1 : 0;
    const std::shared_ptr<ShotCache> cache = GetShotCache(shot);
    const int start = cache && cache->reader ? cache->reader->SuggStart() : 0;
    const int interlace = scene->GetI(1, shot, shotf::kInterlace);
    return interlace == 1 || interlace == 2 ? 2 * start : start;
}

void ShotAccess::SetgBiasFrameNum(ShInt shot) { gBiasFrameNum = GetShotEffBiasFrame(shot); }
