#pragma once
// The process-wide keeper of vertex-cache entries, one per file name named by some mesh's field 74. The
// mesh geometry cache looks entries up by name; entries that no mesh names any more are dropped by a
// check that runs at most once every 30 seconds, on a lookup. This system opens no vertex-cache file:
// entries stay closed, so lookups give null and meshes use their own vertices. Not locked: lookups
// come from the thread that loads mesh geometry.

#include <cstdint>
#include <vector>

class RString;
class Scene;
class VtxCache;

class VtxCacheManager {
  public:
    // No entries; the last check is now.
    VtxCacheManager();
    // Releases every entry.
    ~VtxCacheManager();
    VtxCacheManager(const VtxCacheManager&) = delete;
    VtxCacheManager& operator=(const VtxCacheManager&) = delete;

    // The entry for the name when it can be served (frame and point counts both non-zero), else null;
    // an unknown name gets a new closed entry, an empty name nothing. First runs CheckUsed when more
    // than 30 seconds have passed since the last check.
    VtxCache* GetVtxCache(const Scene* scene, const RString& name);
    // Releases the entries that no mesh of the scene names in a non-empty field 74; the others keep
    // their order.
    void CheckUsed(const Scene* scene);

    std::vector<VtxCache*> entries;  // owned
    int64_t lastCheck;               // high-resolution counter value of the last check
};

extern VtxCacheManager vtxcachemgr;
