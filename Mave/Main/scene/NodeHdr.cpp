/*
 * Deletes and measures a node's chain of caches, and clamps 64-bit byte totals to int for the Size
 * methods.
 */
#include "Mave/Main/scene/NodeHdr.h"

#include <climits>

void ScratchMaster::DeleteScratches() {
    while (scratch) {
        NodeScratch* cache = scratch;
        // The head moves on before the delete, so the list no longer reaches a cache while its
        // destructor runs.
        scratch = cache->next;
        cache->next = nullptr;
        delete cache;
    }
}

int64_t ScratchMaster::ScratchSize() const {
    int64_t bytes = 0;
    for (const NodeScratch* cache = scratch; cache; cache = cache->next) bytes += cache->Size();
    return bytes;
}

int SaturatedSize(int64_t bytes) { return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes); }
