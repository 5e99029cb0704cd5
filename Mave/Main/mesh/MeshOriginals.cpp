// The original numbering lists of a mesh (fields 64 to 66): completeness, span and removal, and the
// removal of every cached derivative of the mesh's geometry.

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshOriginalScratch.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MeshScratch.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Original numbers from 2^26 on (an inverse map of 256 MiB) come only from damaged files.
constexpr int kOriginalNumberLimit = 1 << 26;

}  // namespace

// The list counts as complete only with exactly one entry per vertex, so callers may read
// FieldCount(m, kMeshVertices) entries from a non-null result. A mesh without vertices has no
// complete map.
const int32_t* MeshAccess::CompleteMap(Mint m, int field) const {
    if (!IsMesh(m)) return nullptr;
    const int n = FieldCount(m, kMeshVertices);
    if (n == 0 || FieldCount(m, field) != n) return nullptr;
    return static_cast<const int32_t*>(GetScene()->GetQuickListPtr(DT_INT, 4, kMeshRoot, m, field, 0));
}

// Gives the span of the numbers, not how many differ: {4, -1, 2} gives 5, and a list of only -1
// gives 0.
int MeshAccess::NumberOriginals(Mint m, int field) const {
    const int32_t* map = CompleteMap(m, field);
    if (!map) return 0;
    const int n = FieldCount(m, kMeshVertices);
    int32_t largest = -1;
    for (int i = 0; i < n; ++i) largest = map[i] > largest ? map[i] : largest;
    // Adding 1 to INT_MAX would overflow, so the span stops there.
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

// Dropping the caches frees the arrays GetMeshOriginalMaps handed out, so descriptors obtained
// earlier must not be used afterwards.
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

// Returns the vertex count, or 0 with out empty. A kind whose list is incomplete, too wide or
// short of memory stays null while the call still succeeds, so callers test each map. The arrays
// last only as long as the cache entry.
int MeshAccess::GetMeshOriginalMaps(Mint m, MeshOriginalDesc& out, int rebuild) {
    out = MeshOriginalDesc{0, {nullptr, nullptr, 0}, {nullptr, nullptr, 0}, {nullptr, nullptr, 0}};
    const int n = IsMesh(m) ? FieldCount(m, kMeshVertices) : 0;
    if (n == 0) return 0;
    // The key holds lengths only. Numbers changed in place at equal length still match it, so such
    // a change needs rebuild or ClearMeshScratchData.
    const int key[4] = {n, FieldCount(m, kMeshOrigVertex), FieldCount(m, kMeshOrigNormal),
                        FieldCount(m, kMeshOrigTexture)};
    NodeScratch** chain = MeshScratchChain(GetScene(), m, kMeshOrigVertex);
    if (!chain) return 0;
    NodeScratch* found = FindScratch(chain, kTagMeOr);
    if (found) {
        const MeshOriginalScratch* cached = dynamic_cast<const MeshOriginalScratch*>(found);
        if (cached && rebuild == 0 && std::memcmp(cached->key, key, sizeof key) == 0) {
            out = cached->desc;
            return n;
        }
        // The stale entry goes before a new one is linked, which keeps a second entry with this
        // tag off the chain. Descriptors taken from the old entry dangle from here on.
        DropScratch(chain, kTagMeOr);
    }

    MeshOriginalScratch* entry = new (std::nothrow) MeshOriginalScratch;
    if (!entry) return 0;
    std::memcpy(entry->key, key, sizeof key);
    entry->desc.n = n;
    const struct {
        int field;
        MeshOriginalMap* map;
    } kKinds[] = {{kMeshOrigVertex, &entry->desc.vertex},
                  {kMeshOrigNormal, &entry->desc.normal},
                  {kMeshOrigTexture, &entry->desc.texture}};
    for (const auto& k : kKinds) {
        const int32_t* list = CompleteMap(m, k.field);
        const int count = list ? NumberOriginals(m, k.field) : 0;
        if (!list || count > kOriginalNumberLimit) continue;
        int32_t* perVertex = new (std::nothrow) int32_t[n];
        int32_t* inverse = new (std::nothrow) int32_t[count > 0 ? count : 1];
        // Either allocation may have failed alone; deleting a null pointer does nothing, so both
        // are released the same way.
        if (!perVertex || !inverse) {
            delete[] perVertex;
            delete[] inverse;
            continue;
        }
        std::memcpy(perVertex, list, sizeof(int32_t) * n);
        for (int i = 0; i < count; ++i) inverse[i] = -1;
        // Vertices are visited in ascending order, so the highest index wins where a number
        // repeats: {2, 0, 2} gives the inverse {1, -1, 2}.
        for (int i = 0; i < n; ++i)
            if (perVertex[i] >= 0) inverse[perVertex[i]] = i;
        *k.map = {perVertex, inverse, count};
    }
    // The chain takes ownership here; out copies only the pointers.
    entry->next = *chain;
    *chain = entry;
    out = entry->desc;
    return n;
}

// Each tag must be paired with the field whose node carries its entry, or the search runs on the
// wrong chain. DropScratch accepts the null chain of an unusable mesh.
void MeshAccess::ClearMeshScratchData(Mint m) {
    const struct {
        int tag, field;
    } kCaches[] = {{kTagMeRp, kMeshVertices},
                   {kTagMeOr, kMeshOrigVertex},
                   {kTagMeUn, kMeshNormals},
                   {kTagMeEj, kMeshFacets}};
    for (const auto& c : kCaches) DropScratch(MeshScratchChain(GetScene(), m, c.field), c.tag);
}
