#pragma once
// A one-slot recycler of pixel blocks: the destructor of an owning storage buffer parks its block,
// and a factory asking for exactly the parked block's size (as the allocator reports it) takes it
// back without a trip to the allocator. The spin lock is held only while the slot is compared and
// exchanged; malloc, the size query and free run outside it. Safe from any thread.

#include <cstddef>
#include <cstdint>

#include "Mave/Base/SpinLock.h"

class PixelRecycler {
  public:
    constexpr PixelRecycler() = default;
    PixelRecycler(const PixelRecycler&) = delete;
    PixelRecycler& operator=(const PixelRecycler&) = delete;

    // The parked block when its recorded size equals bytes (the slot empties), else null.
    void* Take(size_t bytes);
    // Parks block (from malloc, owned by the caller until now) with its usable size and frees the
    // block parked before, if any.
    void Park(void* block);

  private:
    MySpinLock lock = 0;
    void* parked = nullptr;
    size_t parkedBytes = 0;
};

// The recycler of the 8-bit, 16-bit and float storage buffers.
extern PixelRecycler s_last;
// The recycler of the two half-float buffers.
extern PixelRecycler s_lastHalf;

// The largest pixel block a buffer may have: sizes are 32-bit signed.
constexpr int64_t kMaxPixelBlockBytes = INT32_MAX;

// A block of bytes, from the recycler or malloc; null when bytes is negative or above
// kMaxPixelBlockBytes, or when memory runs out. Its contents are undefined.
void* AcquirePixelBlock(PixelRecycler& recycler, int64_t bytes);
