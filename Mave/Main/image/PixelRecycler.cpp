/*
 * Reuses the last parked pixel block when a request matches its size exactly, and otherwise falls
 * back to malloc.
 */
#include "Mave/Main/image/PixelRecycler.h"

#include <cstdlib>

#include "Mave/Main/image/BlockBytes.h"

PixelRecycler s_last;
PixelRecycler s_lastHalf;

void* PixelRecycler::Take(size_t bytes) {
    void* block = nullptr;
    myAcquireLock(lock);
    if (parked && parkedBytes == bytes) {
        block = parked;
        parked = nullptr;
        parkedBytes = 0;
    }
    myReleaseLock(lock);
    return block;
}

void PixelRecycler::Park(void* block) {
    // The usable size can exceed the size first requested, in which case a repeat of that request
    // misses the slot.
    const size_t bytes = UsableBlockBytes(block);
    myAcquireLock(lock);
    void* previous = parked;
    parked = block;
    parkedBytes = bytes;
    myReleaseLock(lock);
    free(previous);
}

void* AcquirePixelBlock(PixelRecycler& recycler, int64_t bytes) {
    if (bytes < 0 || bytes > kMaxPixelBlockBytes) return nullptr;
    if (void* block = recycler.Take(static_cast<size_t>(bytes))) return block;
    // malloc(0) may return null, which callers would take for failure.
    return malloc(bytes > 0 ? bytes : 1);
}
