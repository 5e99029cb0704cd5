#pragma once
// The two-way maps between a mesh's vertices and the original numbering of its positions, normals and
// texture coordinates (mesh fields 64 to 66), and the cache entry that owns them on field 64's node.

#include <cstdint>

#include "Mave/Main/scene/NodeHdr.h"

// One kind of original number: per vertex (n entries, -1 none), and from original number to the
// highest vertex index that carries it (count entries, -1 none). Both null and count 0 for a kind
// without a complete map.
struct MeshOriginalMap {
    const int32_t* perVertex;
    const int32_t* inverse;
    int count;
};

// What MeshAccess::GetMeshOriginalMaps hands out: the arrays belong to the cache entry that built them.
struct MeshOriginalDesc {
    int n;
    MeshOriginalMap vertex;
    MeshOriginalMap normal;
    MeshOriginalMap texture;
};

// The 'MeOr' cache entry: the maps and the lengths they were built from (vertex count, fields 64, 65,
// 66). It owns the six arrays.
class MeshOriginalScratch : public NodeScratch {
  public:
    MeshOriginalScratch();
    ~MeshOriginalScratch() override;
    MeshOriginalScratch(const MeshOriginalScratch&) = delete;
    MeshOriginalScratch& operator=(const MeshOriginalScratch&) = delete;

    // A deep copy with an empty chain link; null when memory runs out.
    NodeScratch* Clone() const override;
    // The object plus four bytes per entry of the three per-vertex arrays (counted also for absent
    // kinds) and of the three inverse arrays.
    int Size() const override;

    int key[4] = {0, 0, 0, 0};
    MeshOriginalDesc desc = {0, {nullptr, nullptr, 0}, {nullptr, nullptr, 0}, {nullptr, nullptr, 0}};
};
