/*
 * Keeps a list of cache entries that is searched by name, and clears out those the scene has
 * stopped using. A lookup first runs the clean-up when it is due, then searches, then adds a
 * closed entry for an unknown name. The clean-up deletes entries, so a pointer from an earlier
 * lookup may no longer be valid after a later one.
 */
#include "Mave/Main/mesh/VtxCacheManager.h"

#include <new>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/VtxCache.h"
#include "Mave/Main/scene/Scene.h"
#include "Rin/Clock.h"

namespace {

constexpr int64_t kCheckSeconds = 30;

int64_t Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Whether some mesh of the scene names the file in its field 74.
bool Named(const Scene* scene, const RString& name) {
    if (scene->GetSafeType(kMeshRoot) != DT_NOD) return false;
    RString file;
    for (Mint m = 0; m < scene->GetCount(kMeshRoot); ++m) {
        if (scene->GetSafeType(kMeshRoot, m) != DT_NOD) continue;
        scene->GetRS(file, kMeshRoot, m, kMeshVtxCacheName);
        if (file.Length() > 0 && file.Cmp(name) == 0) return true;
    }
    return false;
}

}  // namespace

VtxCacheManager vtxcachemgr;

VtxCacheManager::VtxCacheManager() : lastCheck(Now()) {}

VtxCacheManager::~VtxCacheManager() {
    for (VtxCache* entry : entries) delete entry;
}

VtxCache* VtxCacheManager::GetVtxCache(const Scene* scene, const RString& name) {
    if (name.Length() == 0) return nullptr;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int64_t now = Now();
    // Both sides are in counter ticks: at 10,000,000 ticks a second the limit is 300,000,000.
    if (now - lastCheck > kCheckSeconds * frequency.QuadPart) {
        CheckUsed(scene);
        lastCheck = now;
    }
    for (VtxCache* entry : entries)
        if (entry->name.Cmp(name) == 0)
            return entry->frameCount != 0 && entry->pointCount != 0 ? entry : nullptr;
    // A new entry has zero counts, so this path returns null whether or not it could be stored. If
    // storing fails the entry is deleted, and the next lookup of the name tries again.
    VtxCache* entry = new (std::nothrow) VtxCache(name);
    if (!entry) return nullptr;
    try {
        entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        delete entry;
    }
    return nullptr;
}

void VtxCacheManager::CheckUsed(const Scene* scene) {
    // Going backwards, an erase shifts only entries already checked, so none is skipped.
    for (size_t i = entries.size(); i-- > 0;) {
        if (Named(scene, entries[i]->name)) continue;
        delete entries[i];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}
