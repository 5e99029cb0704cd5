#pragma once
// A table of child nodes: numbered slots, each holding a node or null (an absent field).

#include "Mave/Main/scene/NodeHdr.h"

class NodeTab : public NodeHdr, public ScratchMaster {
  public:
    NodeTab() = default;
    ~NodeTab() override;
    NodeTab(const NodeTab&) = delete;
    NodeTab& operator=(const NodeTab&) = delete;

    int Type() const override { return 1; }
    int Load(scene::QVSReader& in) override;
    int LoadSwapped(scene::QVSReader& in) override;
    int Save(gzFile out) const override;
    int Dump(FILE* out, const char* prefix) const override;
    NodeHdr* Clone() const override;
    // 48 + 8 per slot + the caches + every child.
    int Size() const override;
    NodeScratch** ScratchMe() override { return &scratch; }

    // Makes slot exist: grows the slot array (to need + need / 2 slots past 32, else need + 8) and the count,
    // new slots null. false, with the table unchanged, when memory runs out or slot is negative.
    bool Grow(int slot);
    // Grows the slot array to hold need slots, by the same rule; the count is not changed.
    bool Reserve(int need);
    // Opens n null slots at (0 <= at <= count); false when memory runs out.
    bool InsertSlots(int n, int at);
    // Removes min(n, count - at) slots at (0 <= at), deleting their nodes; later slots move down.
    void RemoveSlots(int n, int at);
    // Deletes every child and empties the table, keeping the slot array.
    void DeleteChildren();
    // The child in slot i, or null for a null slot or an index outside the table.
    NodeHdr* Child(int i) const { return i >= 0 && i < count ? children[i] : nullptr; }

    int count = 0;
    int capacity = 0;
    NodeHdr** children = nullptr;
};
