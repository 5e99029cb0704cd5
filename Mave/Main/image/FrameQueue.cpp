/*
 * Caches frames by index and charges their sizes to ramgr. Store empties the slot, evicts while
 * the budget would be reached, grows both arrays and sets the flag; Borrow checks flag and
 * descriptor before handing out a reference. Drops go through IntClobber, which undoes what Store
 * added. ramgr's lock is taken first, flagLock inside it.
 */
#include "Mave/Main/image/FrameQueue.h"

#include <cstring>

#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/RAManager.h"

namespace {

constexpr int kInitialEntries = 1000;
constexpr int kInitialFlags = 8000;
// An index that forces growth leaves 1000 spare entries after it: index 1000 reserves 2001.
constexpr int kEntryPadding = 1001;
// Beyond it the padded entry count would leave the int range.
constexpr int kMostIndex = INT32_MAX - kEntryPadding;

// Holds ramgr's lock for its life.
class RamLock {
  public:
    RamLock() { EnterCriticalSection(&ramgr.lock); }
    ~RamLock() { LeaveCriticalSection(&ramgr.lock); }
    RamLock(const RamLock&) = delete;
    RamLock& operator=(const RamLock&) = delete;
};

}  // namespace

FrameQueue::FrameQueue() {
    InitializeCriticalSection(&flagLock);
    entries.Reserve(kInitialEntries);
    valid.Reserve(kInitialFlags);
    ramgr.Register(this);
}

FrameQueue::~FrameQueue() {
    // Flush still uses flagLock and returns the sizes to ramgr, so it runs before both are given
    // up.
    Flush();
    ramgr.Unregister(this);
    DeleteCriticalSection(&flagLock);
}

ImgBuffer* FrameQueue::Borrow(const FrameDesc& desc) {
    RamLock lock;
    const int i = desc.frame;
    // The order of the tests matters: a slot without a frame has a null desc, which must not be
    // dereferenced.
    if (i < 0 || i >= valid.count || !valid[i] || !desc.Equiv(*entries[i].desc)) return nullptr;
    ImgBuffer* frame = entries[i].frame;
    frame->AddRef();
    lastUsed = i;
    ramgr.MarkUsed(this);
    return frame;
}

void FrameQueue::Extend(int index) {
    if (index < valid.count) return;
    EnterCriticalSection(&flagLock);
    if (valid.capacity <= index) {
        // Doubling in 64 bits cannot overflow before the clamp: capacity 8000 and index 20000 give
        // 16000, then 32000.
        int64_t capacity = valid.capacity > 0 ? valid.capacity : 1;
        while (capacity <= index) capacity *= 2;
        valid.Reserve(capacity < INT32_MAX ? static_cast<int>(capacity) : INT32_MAX);
    }
    // Skipped indexes must read as empty, and slots left from before a Flush are zeroed again
    // here.
    memset(valid.data + valid.count, 0, index + 1 - valid.count);
    valid.count = index + 1;
    LeaveCriticalSection(&flagLock);
    if (entries.capacity <= index) entries.Reserve(index + kEntryPadding);
    memset(static_cast<void*>(entries.data + entries.count), 0,
           sizeof(FrameEntry) * (index + 1 - entries.count));
    entries.count = index + 1;
}

void FrameQueue::Store(int index, const FrameDesc& desc, ImgBuffer* frame) {
    if (index < 0 || index > kMostIndex || !frame) return;
    RamLock lock;
    // Dropped first, so that the old frame's size no longer counts in the eviction test.
    IntClobber(index);
    const int64_t size = int64_t{frame->FrameSize()} + frame->AlphaSize();
    while (ramgr.inUse + size >= ramgr.budget - ramgr.reduction && ramgr.DropSomething() != 0) continue;
    Extend(index);
    frame->AddRef();
    entries[index] = {new FrameDesc(desc), frame, size};
    bytes += size;
    ramgr.inUse += size;
    EnterCriticalSection(&flagLock);
    valid[index] = 1;
    LeaveCriticalSection(&flagLock);
    ++count;
    if (low < 0 || index < low) low = index;
    if (index > high) high = index;
    lastUsed = index;
    ramgr.MarkUsed(this);
}

void FrameQueue::IntClobber(int index) {
    RamLock lock;
    if (index < 0 || index >= valid.count || !valid[index]) return;
    FrameEntry& entry = entries[index];
    delete entry.desc;
    bytes -= entry.bytes;
    ramgr.inUse -= entry.bytes;
    // Kept aside because the entry is cleared before the reference is given up.
    ImgBuffer* frame = entry.frame;
    entry = {nullptr, nullptr, 0};
    EnterCriticalSection(&flagLock);
    valid[index] = 0;
    LeaveCriticalSection(&flagLock);
    --count;
    frame->Release();
}

void FrameQueue::Flush() {
    RamLock lock;
    for (int i = low < 0 ? 0 : low; i <= high && i < valid.count; ++i) IntClobber(i);
    EnterCriticalSection(&flagLock);
    valid.count = 0;
    LeaveCriticalSection(&flagLock);
    entries.count = 0;
    low = high = -1;
    count = 0;
    bytes = 0;
}

void FrameQueue::EvictEnd() {
    RamLock lock;
    if (low < 0 || high < low) return;
    // With low 10, high 50 and lastUsed 20, 30 > 10 drops frame 50; lastUsed 30 is a tie and drops
    // frame 10.
    IntClobber(high - lastUsed > lastUsed - low ? high : low);
    TrimRange();
}

void FrameQueue::TrimRange() {
    RamLock lock;
    // Past this test at least one flag is set, so both scans stop at a held frame.
    if (count == 0) {
        low = high = -1;
        return;
    }
    while (low < valid.count && !valid[low]) ++low;
    while (high >= 0 && !valid[high]) --high;
}
