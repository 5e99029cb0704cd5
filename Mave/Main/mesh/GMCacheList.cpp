// The per-mesh list of geometry caches and the test that a cache still fits its mesh.

#include "Mave/Main/mesh/GMCacheList.h"

#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/Scene.h"

GMCache* GMCacheList::Get(MeshAccess& meshes, Mint m, int frame) {
    const Scene* scene = meshes.GetScene();
    const int count = scene->GetSafeType(kMeshRoot) == DT_NOD ? scene->GetCount(kMeshRoot) : 0;
    slots_.resize(count);
    if (m < 0 || m >= count) return nullptr;
    std::unique_ptr<GMCache>& slot = slots_[m];
    if (!slot || !slot->FitsMesh(frame)) slot = std::make_unique<GMCache>(&meshes, m, frame);
    return slot.get();
}
