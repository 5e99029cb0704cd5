#pragma once
// A shot's cache of prepared frames, indexed by frame number, within the budget of `ramgr`. Each
// entry holds a copy of the descriptor the frame was prepared under, one reference on the frame and
// the frame's size (FrameSize + AlphaSize when stored). Every call takes `ramgr`'s lock (recursive);
// the valid flags change only under the flag lock as well, taken inside it.
// Invariants: count equals the number of set flags; low and high are the smallest and largest set
// flags, both -1 when count is 0; bytes is the sum of the held sizes.

#include <cstdint>

#include "Mave/Base/Tab.h"
#include "Rin/CriticalSection.h"

class FrameDesc;
class ImgBuffer;

// One cached frame.
struct FrameEntry {
    FrameDesc* desc;  // owned copy; null where no frame is held
    ImgBuffer* frame;
    int64_t bytes;
};

class FrameQueue {
  public:
    // An empty queue (room for 1000 entries and 8000 flags), registered with ramgr as the most
    // recently used.
    FrameQueue();
    // Flushes the queue and unregisters it.
    ~FrameQueue();
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // The frame held at desc.frame when desc is equivalent to the descriptor it was stored under
    // (FrameDesc::Equiv on desc), with a reference for the caller, who releases it; the frame becomes
    // the last used and the queue the most recently used. Else null.
    ImgBuffer* Borrow(const FrameDesc& desc);
    // Holds frame at index with a copy of desc and one reference: drops an older frame at index,
    // evicts frames (from any queue) while the total would reach the effective budget and something
    // can be evicted, then stores the frame (also above the budget), makes it the last used and moves
    // the queue to the most recently used end. Negative indexes, indexes from 2^31 - 1002 on and a
    // null frame are ignored.
    void Store(int index, const FrameDesc& desc, ImgBuffer* frame);
    // Drops frame index when held (low and high are left to the caller).
    void IntClobber(int index);
    // Drops every frame and empties the arrays.
    void Flush();
    // Drops the held frame at whichever end of the range lies farther from the last used frame
    // (the low end on a tie) and moves low and high to the remaining frames.
    void EvictEnd();
    // Moves low and high in to the nearest held frames after a drop (both -1 when none is held).
    void TrimRange();

    Tab<FrameEntry> entries;  // by frame index
    Tab<uint8_t> valid;       // 1 where a frame is held
    CRITICAL_SECTION flagLock;
    int low = -1;
    int high = -1;
    int count = 0;
    int lastUsed = -1;
    int64_t bytes = 0;

  private:
    // Makes entries and flags reach index (flags doubling, entries padded by 1001).
    void Extend(int index);
};
