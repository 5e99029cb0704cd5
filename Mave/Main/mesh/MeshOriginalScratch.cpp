/*
 * Manages the memory of a cache entry that holds three kinds of original-number map. The
 * constructor sets the tag by which a chain search finds the entry, and the destructor frees all
 * six arrays. Clone and the destructor reach the kinds through Kind, so both walk them in the same
 * order.
 */
#include "Mave/Main/mesh/MeshOriginalScratch.h"

#include <cstring>
#include <new>

#include "Mave/Main/mesh/MeshScratch.h"

namespace {

// Kind k (0 vertex, 1 normal, 2 texture) of the descriptor.
template <class Desc>
auto Kind(Desc& d, int k) -> decltype(&d.vertex) {
    return k == 0 ? &d.vertex : k == 1 ? &d.normal : &d.texture;
}

// A copy of n ints, or null for null or when memory runs out (ok then becomes false).
const int32_t* Copy(const int32_t* from, int n, bool& ok) {
    if (!from) return nullptr;
    // A map whose entries are all -1 has count 0 but a non-null inverse, and its copy stays
    // non-null too.
    int32_t* to = new (std::nothrow) int32_t[n > 0 ? n : 1];
    if (!to) {
        ok = false;
        return nullptr;
    }
    if (n > 0) std::memcpy(to, from, sizeof(int32_t) * n);
    return to;
}

}  // namespace

MeshOriginalScratch::MeshOriginalScratch() { tag = kTagMeOr; }

MeshOriginalScratch::~MeshOriginalScratch() {
    for (int k = 0; k < 3; ++k) {
        MeshOriginalMap* map = Kind(desc, k);
        delete[] map->perVertex;
        delete[] map->inverse;
    }
}

NodeScratch* MeshOriginalScratch::Clone() const {
    MeshOriginalScratch* copy = new (std::nothrow) MeshOriginalScratch;
    if (!copy) return nullptr;
    std::memcpy(copy->key, key, sizeof key);
    copy->desc.n = desc.n;
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        const MeshOriginalMap* from = Kind(desc, k);
        MeshOriginalMap* to = Kind(copy->desc, k);
        to->count = from->count;
        to->perVertex = Copy(from->perVertex, desc.n, ok);
        to->inverse = Copy(from->inverse, from->count, ok);
    }
    // The loop runs on after a failed copy; each pointer is then null or owned by copy, so
    // deleting it frees whatever was allocated.
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

int MeshOriginalScratch::Size() const {
    // The 12 bytes are one int in each of three per-vertex arrays. Summing in 64 bits keeps large
    // counts from overflowing before SaturatedSize.
    int64_t bytes = sizeof *this + int64_t{12} * desc.n;
    bytes += int64_t{4} * (int64_t{desc.vertex.count} + desc.normal.count + desc.texture.count);
    return SaturatedSize(bytes);
}
