#pragma once
// Caches hung on the nodes of mesh fields (NodeScratch entries), found by their four-character tags.
// Each lives and dies with its node; MeshAccess::ClearMeshScratchData drops them when geometry changes.

#include "Mave/Main/facets/SceneIndex.h"

class NodeScratch;
class Scene;

// Tags of the mesh caches, and the field whose node carries each.
enum MeshScratchTag : int {
    kTagMeRp = 0x4D655270,  // 'MeRp' on field 8
    kTagMeOr = 0x4D654F72,  // 'MeOr' on field 64: MeshOriginalScratch
    kTagMeUn = 0x4D65556E,  // 'MeUn' on field 13
    kTagMeEj = 0x4D65456A,  // 'MeEj' on field 9
};

// The head of the cache chain of mesh m's field, or of root table 4 itself for m = -1; null when that
// node is not a table or list of a mesh table.
NodeScratch** MeshScratchChain(Scene* scene, Mint m, int field);

// The first entry of the chain with the tag, or null.
NodeScratch* FindScratch(NodeScratch* const* head, int tag);

// Unlinks the first entry with the tag from the chain and deletes it; nothing when there is none.
void DropScratch(NodeScratch** head, int tag);
