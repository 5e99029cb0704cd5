// The original numbering lists of a mesh (fields 64 to 66): completeness, span and removal, and the
// removal of every cached derivative of the mesh's geometry.

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MeshScratch.h"
#include "Mave/Main/scene/Scene.h"

const int32_t* MeshAccess::CompleteMap(Mint m, int field) const {
    if (!IsMesh(m)) return nullptr;
    const int n = FieldCount(m, kMeshVertices);
    if (n == 0 || FieldCount(m, field) != n) return nullptr;
    return static_cast<const int32_t*>(GetScene()->GetQuickListPtr(DT_INT, 4, kMeshRoot, m, field, 0));
}

int MeshAccess::NumberOriginals(Mint m, int field) const {
    const int32_t* map = CompleteMap(m, field);
    if (!map) return 0;
    const int n = FieldCount(m, kMeshVertices);
    int32_t largest = -1;
    for (int i = 0; i < n; ++i) largest = map[i] > largest ? map[i] : largest;
    return largest == INT_MAX ? INT_MAX : largest + 1;
}

int MeshAccess::MeshHasOriginalVertexNumbers(Mint m) const { return CompleteMap(m, kMeshOrigVertex) ? 1 : 0; }
int MeshAccess::MeshHasOriginalNormalNumbers(Mint m) const { return CompleteMap(m, kMeshOrigNormal) ? 1 : 0; }
int MeshAccess::MeshHasOriginalTextureNumbers(Mint m) const {
    return CompleteMap(m, kMeshOrigTexture) ? 1 : 0;
}

int MeshAccess::NumberOriginalVertices(Mint m) const { return NumberOriginals(m, kMeshOrigVertex); }
int MeshAccess::NumberOriginalNormals(Mint m) const { return NumberOriginals(m, kMeshOrigNormal); }
int MeshAccess::NumberOriginalTextures(Mint m) const { return NumberOriginals(m, kMeshOrigTexture); }

void MeshAccess::ClearMeshOriginals(Mint m) {
    if (!IsMesh(m)) return;
    Scene* scene = GetScene();
    for (int field : {kMeshOrigVertex, kMeshOrigNormal, kMeshOrigTexture}) {
        const int count = FieldCount(m, field);
        if (count > 0) scene->Delete(count, kMeshRoot, m, field, 0);
        ClearMeshScratchData(m);
    }
    ClearMeshScratchData(m);
}

void MeshAccess::ClearMeshScratchData(Mint m) {
    const struct {
        int tag, field;
    } kCaches[] = {{kTagMeRp, kMeshVertices},
                   {kTagMeOr, kMeshOrigVertex},
                   {kTagMeUn, kMeshNormals},
                   {kTagMeEj, kMeshFacets}};
    for (const auto& c : kCaches) DropScratch(MeshScratchChain(GetScene(), m, c.field), c.tag);
}
