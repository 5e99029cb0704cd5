/*
 * Manages an owning array of child pointers in which null marks an empty slot. Slots from count up
 * to capacity are uninitialised, so whatever raises the count must fill them first. Grow and
 * InsertSlots reserve storage before changing anything else, while DeleteChildren and RemoveSlots
 * delete nodes and, through their destructors, whole subtrees.
 */
#include "Mave/Main/scene/NodeTab.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

NodeTab::~NodeTab() {
    DeleteChildren();
    std::free(children);
}

void NodeTab::DeleteChildren() {
    for (int i = 0; i < count; ++i) delete children[i];
    count = 0;
}

bool NodeTab::Reserve(int need) {
    if (need <= capacity) return true;
    // A need of 10 gives 18 slots, and a need of 40 gives 40 + 20 = 60.
    const int64_t wanted = int64_t{need} + (need >= 33 ? static_cast<unsigned>(need) / 2 : 8);
    const int64_t slots = wanted > INT_MAX ? INT_MAX : wanted;
    void* grown = std::realloc(children, static_cast<size_t>(slots) * sizeof(NodeHdr*));
    if (!grown) return false;
    children = static_cast<NodeHdr**>(grown);
    capacity = static_cast<int>(slots);
    return true;
}

bool NodeTab::Grow(int slot) {
    // INT_MAX is refused because slot + 1 would overflow.
    if (slot < 0 || slot == INT_MAX || !Reserve(slot + 1)) return false;
    for (; count <= slot; ++count) children[count] = nullptr;
    return true;
}

bool NodeTab::InsertSlots(int n, int at) {
    if (n < 0 || at < 0 || at > count || int64_t{count} + n > INT_MAX || !Reserve(count + n)) return false;
    if (count > at) std::memmove(children + at + n, children + at, sizeof(NodeHdr*) * (count - at));
    // The move leaves old pointers behind in the gap; without nulling them a node could sit in two
    // slots and be deleted twice.
    for (int i = at; i < at + n; ++i) children[i] = nullptr;
    count += n;
    return true;
}

void NodeTab::RemoveSlots(int n, int at) {
    if (at < 0 || at >= count || n <= 0) return;
    const int m = n < count - at ? n : count - at;
    // Nodes are deleted before the move overwrites their pointers, which would otherwise leak
    // them.
    for (int i = at; i < at + m; ++i) delete children[i];
    if (count - at - m > 0)
        std::memmove(children + at, children + at + m, sizeof(NodeHdr*) * (count - at - m));
    count -= m;
}

NodeHdr* NodeTab::Clone() const {
    NodeTab* copy = new (std::nothrow) NodeTab;
    if (!copy) return nullptr;
    if (count > 0) {
        copy->children = static_cast<NodeHdr**>(std::malloc(sizeof(NodeHdr*) * count));
        if (!copy->children) {
            delete copy;
            return nullptr;
        }
        copy->capacity = count;
    }
    for (int i = 0; i < count; ++i) {
        NodeHdr* child = children[i] ? children[i]->Clone() : nullptr;
        // The count rises with each stored child, so deleting a half-built copy frees exactly the
        // children cloned so far; a failed clone is stored as a harmless null.
        copy->children[copy->count++] = child;
        if (children[i] && !child) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

int NodeTab::Size() const {
    int64_t bytes = 48 + int64_t{8} * count + ScratchSize();
    for (int i = 0; i < count; ++i)
        if (children[i]) bytes += children[i]->Size();
    return SaturatedSize(bytes);
}
