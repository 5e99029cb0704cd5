#pragma once
// The application object's geometry caches, one slot per mesh, made or remade on demand. Not locked:
// the thread that owns the scene uses it.

#include <memory>
#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/mesh/GMCache.h"

class MeshAccess;

class GMCacheList {
  public:
    // The current cache of mesh m for the frame; null for an index outside the scene's meshes. A cache
    // is remade when the mesh's identity, vertex or facet count or scale changed, or when it holds
    // another frame's geometry; otherwise the same cache is returned, loaded or not. The result stays
    // valid until the next Get for the same mesh or Clear.
    GMCache* Get(MeshAccess& meshes, Mint m, int frame);
    // Destroys every cache.
    void Clear() { slots_.clear(); }

  private:
    std::vector<std::unique_ptr<GMCache>> slots_;
};
