#pragma once
// The scene tree's node kinds share this interface: tables of child nodes (NodeTab), typed lists of
// fixed-size records (ListHdr) and single typed values (Datum). A table owns its children, a list its
// prototype and records, a datum its bytes; tables and lists also own the caches hung on them.
// Nodes have no locks: one thread at a time uses a tree.

#include <zlib.h>

#include <cstdint>
#include <cstdio>

namespace scene {
class QVSReader;
}

class NodeScratch;

class NodeHdr {
  public:
    virtual ~NodeHdr() = default;
    // 1 for a table, 2 for a list, the data-type code for a datum.
    virtual int Type() const = 0;
    // Reads the node's body from a scene file in this machine's byte order (the slot's code has been read):
    // 1 read, 0 failed. May throw the byte source's exceptions and std::bad_alloc.
    virtual int Load(scene::QVSReader& in) = 0;
    // The same for a file of the other byte order.
    virtual int LoadSwapped(scene::QVSReader& in) = 0;
    // Writes the node's body in this machine's byte order: 1 when every byte was written, else 0.
    virtual int Save(gzFile out) const = 0;
    // Writes a readable listing of the node and everything below it, each line after prefix.
    virtual int Dump(FILE* out, const char* prefix) const = 0;
    // A deep copy without caches, owned by the caller; null when memory runs out.
    virtual NodeHdr* Clone() const = 0;
    // Bytes the node and everything below it hold, by the fixed accounting the undo memory limit uses.
    virtual int Size() const = 0;
    // Address of the node's cache-list head, or null for a node that cannot carry caches.
    virtual NodeScratch** ScratchMe() = 0;
};

// A cache that another subsystem hangs on a table or list, found again by its four-character tag.
class NodeScratch {
  public:
    virtual ~NodeScratch() = default;
    virtual NodeScratch* Clone() const = 0;
    virtual int Size() const = 0;

    NodeScratch* next = nullptr;
    int tag = 0;
};

// The head of a node's singly linked cache list.
class ScratchMaster {
  public:
    ~ScratchMaster() { DeleteScratches(); }
    // Unlinks and deletes every cache, from the head.
    void DeleteScratches();
    // Sum of the caches' sizes.
    int64_t ScratchSize() const;

    NodeScratch* scratch = nullptr;
};

// Clamps a 64-bit byte count to the int that Size() returns.
int SaturatedSize(int64_t bytes);
