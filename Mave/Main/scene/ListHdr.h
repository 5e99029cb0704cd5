#pragma once
// A typed list of fixed-size records in one contiguous block, with the prototype record every new element
// starts from. Records past the count read as the prototype (Scene's getters).

#include "Mave/Main/scene/NodeHdr.h"

class ListHdr : public NodeHdr, public ScratchMaster {
  public:
    ListHdr() = default;
    // An empty list of the type and record size with a copy of the prototype (zeros when it is null).
    // Check prototype afterwards when size > 0: it is null when memory ran out.
    ListHdr(int type, const void* prototype, int size);
    ~ListHdr() override;
    ListHdr(const ListHdr&) = delete;
    ListHdr& operator=(const ListHdr&) = delete;

    int Type() const override { return 2; }
    int Load(scene::QVSReader& in) override;
    int LoadSwapped(scene::QVSReader& in) override;
    int Save(gzFile out) const override;
    int Dump(FILE* out, const char* prefix) const override;
    NodeHdr* Clone() const override;
    // 80 + (count + 1) records + the caches.
    int Size() const override;
    NodeScratch** ScratchMe() override { return &scratch; }

    // Makes record i exist: grows the storage (to need + max(step, need / 2) records) and fills the new
    // records with prototype copies. false, with the list unchanged, when memory runs out or i is negative.
    bool Grow(int i);
    // Makes room for n prototype records before record at (0 <= at <= count); 1 done, 0 out of memory.
    int Insert(int n, int at);
    // Removes min(n, count - at) records at (0 <= at); later records move down.
    void Remove(int n, int at);
    // Grows the storage to hold need records (need + max(step, need / 2) of them); the count is not
    // changed. false when memory runs out or need passes the int range.
    bool Reserve(int64_t need);
    // Address of record i (no bounds check).
    unsigned char* Record(int i) const { return data + static_cast<int64_t>(i) * size; }

    unsigned char* prototype = nullptr;
    unsigned char* data = nullptr;
    int type = 0;
    int size = 0;
    int count = 0;
    int capacity = 0;
    int step = 32;

  private:
    void FillPrototypes(int from, int to);
};
