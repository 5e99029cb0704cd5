/*
 * Finds the cache chain on a mesh field's node and searches or unlinks entries by tag. The chain
 * is singly linked, and DropScratch deletes what it unlinks, so a pointer from FindScratch is
 * valid only until its entry is dropped.
 */
#include "Mave/Main/mesh/MeshScratch.h"

#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/NodeHdr.h"
#include "Mave/Main/scene/Scene.h"

NodeScratch** MeshScratchChain(Scene* scene, Mint m, int field) {
    if (m < -1 || (m >= 0 && scene->GetSafeType(kMeshRoot, m) != DT_NOD)) return nullptr;
    const NodeHdr* node = m == -1 ? scene->GetNode(kMeshRoot) : scene->GetNode(kMeshRoot, m, field);
    if (!node || (node->Type() != DT_NOD && node->Type() != DT_LIS)) return nullptr;
    // The scene is the caller's to change; GetNode only hands out read access.
    return const_cast<NodeHdr*>(node)->ScratchMe();
}

NodeScratch* FindScratch(NodeScratch* const* head, int tag) {
    for (NodeScratch* at = head ? *head : nullptr; at; at = at->next)
        if (at->tag == tag) return at;
    return nullptr;
}

void DropScratch(NodeScratch** head, int tag) {
    if (!head) return;
    // link addresses the pointer that leads to the entry, so the first entry is unlinked like a
    // later one.
    for (NodeScratch** link = head; *link; link = &(*link)->next) {
        NodeScratch* entry = *link;
        if (entry->tag == tag) {
            *link = entry->next;
            delete entry;
            return;
        }
    }
}
