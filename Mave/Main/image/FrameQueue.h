#pragma once
// A shot's cache of prepared frames, indexed by frame number, within the budget of `ramgr`. The
// queue keeps each held frame's size in bytes; every call takes `ramgr`'s lock.
// Invariants: count equals the number of set flags; low and high are the smallest and largest set
// flags, both -1 when count is 0; bytes is the sum of the held sizes.

#include <cstdint>

#include "Mave/Base/Tab.h"

class FrameQueue {
  public:
    // An empty queue, registered with ramgr as the most recently used.
    FrameQueue();
    // Flushes the queue and unregisters it.
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Holds frame index of frameBytes: drops an older frame at index, evicts frames (from any
    // queue) while the total would reach the effective budget and something can be evicted, then
    // records the frame (also above the budget), makes it the last used and moves the queue to the
    // most recently used end. Negative indexes are ignored.
    void Store(int index, int64_t frameBytes);
    // Drops frame index when held (low and high are left to the caller).
    void IntClobber(int index);
    // Drops every frame.
    void Flush();
    // Drops the held frame at whichever end of the range lies farther from the last used frame
    // (the low end on a tie) and moves low and high to the remaining frames.
    void EvictEnd();

    Tab<int64_t> sizes;  // by frame index
    Tab<uint8_t> valid;  // 1 where a frame is held
    int low = -1;
    int high = -1;
    int count = 0;
    int lastUsed = -1;
    int64_t bytes = 0;
};
