/*
 * Bisects a channel's key list for an exact frame, reading the list in place.
 */
#include "Mave/Main/solver/KeySearch.h"

#include "Mave/Main/scene/Scene.h"

int KeyIndexAt(const Scene* scene, int root, int entity, int field, int frame) {
    if (entity < 0) return -1;
    const auto* keys =
        static_cast<const GenKey*>(scene->GetQuickListPtr(DT_GENKEY, sizeof(GenKey), root, entity, field, 0));
    if (!keys) return -1;
    // Both bounds lie just outside the list, so an empty one skips the loop. The key, if present,
    // stays strictly between them.
    int lo = -1, hi = scene->GetCount(root, entity, field);
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (keys[mid].frame > frame)
            hi = mid;
        else if (keys[mid].frame < frame)
            lo = mid;
        else
            return mid;
    }
    return -1;
}
