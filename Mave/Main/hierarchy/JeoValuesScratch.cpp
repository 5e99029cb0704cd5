/*
 * Keeps six DOF values per object in an entry on the node's scratch chain, found by tag. Storing
 * and finding both go through ObjectChain, which gives null when the object has no node.
 */
#include "Mave/Main/hierarchy/JeoValuesScratch.h"

#include <algorithm>

#include "Mave/Main/mesh/MeshScratch.h"
#include "Mave/Main/scene/Scene.h"

namespace {

NodeScratch** ObjectChain(Scene* scene, Pint object) {
    if (object < 0 || scene->GetSafeType(3, object) != DT_NOD) return nullptr;
    const NodeHdr* node = scene->GetNode(3, object);
    // The scene is the caller's to change; GetNode only hands out read access.
    return node ? const_cast<NodeHdr*>(node)->ScratchMe() : nullptr;
}

}  // namespace

JeoValuesScratch::JeoValuesScratch(const double (&dofValues)[6]) {
    tag = kTag;
    std::copy(dofValues, dofValues + 6, values);
}

// Builds a new entry from the values alone, so the copy does not share the original's chain.
NodeScratch* JeoValuesScratch::Clone() const { return new JeoValuesScratch(values); }

JeoValuesScratch* FindJeoValues(Scene* scene, Pint object) {
    return static_cast<JeoValuesScratch*>(FindScratch(ObjectChain(scene, object), JeoValuesScratch::kTag));
}

bool StoreJeoValues(Scene* scene, Pint object, const double (&dofValues)[6]) {
    NodeScratch** head = ObjectChain(scene, object);
    if (!head) return false;
    // An existing entry is overwritten in place, so a pointer from FindJeoValues to it stays valid
    // and sees the new values.
    if (auto* entry = static_cast<JeoValuesScratch*>(FindScratch(head, JeoValuesScratch::kTag))) {
        std::copy(dofValues, dofValues + 6, entry->values);
        return true;
    }
    // The new entry belongs to the chain once it is linked; its next must be set before the head
    // is replaced, or the older entries would be lost.
    auto* entry = new JeoValuesScratch(dofValues);
    entry->next = *head;
    *head = entry;
    return true;
}
