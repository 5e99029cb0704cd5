#pragma once
// The undo records that the scene tree's edits make. Each notes the node it works on by pointer and does
// not own it; a record that holds a removed node or copied records owns those.

#include <cstring>

#include "Mave/Main/scene/IUndo.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/NodeTab.h"

// One list element overwritten.
class ListChgUndo : public IUndo {
  public:
    // Notes the element's current value and the list's count; fails (ok() false) when memory runs out.
    ListChgUndo(ListHdr* list, int element);
    ~ListChgUndo() override;
    bool ok() const { return values != nullptr; }
    // The new value: the first half of the block.
    unsigned char* NewValue() { return values; }
    // Called after the list grew to hold the element: keeps its value before the change.
    void KeepOld() {
        if (size > 0) std::memcpy(values + size, list->Record(element), size);
    }

    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
    int64_t Size() override { return 48 + int64_t{2} * size; }

  private:
    ListHdr* list;
    int element;
    int size;
    unsigned char* values;  // new value, then old value
    int oldCount;
};

// One table slot replaced; holds the node that the slot does not hold now.
class NTabChgUndo : public IUndo {
  public:
    NTabChgUndo(NodeTab* table, int slot, NodeHdr* held, int oldCount)
        : table(table), slot(slot), held(held), oldCount(oldCount) {}
    ~NTabChgUndo() override { delete held; }

    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
    int64_t Size() override { return 40 + (held ? held->Size() : 0); }

  private:
    void Swap();
    NodeTab* table;
    int slot;
    NodeHdr* held;
    int oldCount;
};

// A record of n elements inserted or removed at a position of a list or table, with its count before.
template <class Target>
class RangeUndo : public IUndo {
  public:
    RangeUndo(Target* target, int at, int n, int oldCount)
        : target(target), at(at), n(n), oldCount(oldCount) {}
    int64_t Size() override { return 32; }

  protected:
    Target* target;
    int at, n, oldCount;
};

// n prototype records inserted into a list.
class InsListUndo : public RangeUndo<ListHdr> {
  public:
    using RangeUndo::RangeUndo;
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
};

// n null slots inserted into a table.
class InsNTUndo : public RangeUndo<NodeTab> {
  public:
    using RangeUndo::RangeUndo;
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
};

// n records removed from a list; keeps a copy of them.
class DelListUndo : public IUndo {
  public:
    // Copies the n records at the position; fails (ok() false) when memory runs out.
    DelListUndo(ListHdr* list, int at, int n);
    ~DelListUndo() override;
    bool ok() const { return saved != nullptr; }

    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
    int64_t Size() override { return 40 + int64_t{n} * size; }

  private:
    ListHdr* list;
    int at, n, oldCount, size;
    unsigned char* saved;
};

// n slots removed from a table. Reopens empty slots only: the removed nodes come back through the
// NTabChgUndo records queued before it.
class DelNTUndo : public RangeUndo<NodeTab> {
  public:
    using RangeUndo::RangeUndo;
    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
};
