#include "Mave/Main/image/FrameQueue.h"

#include "Mave/Main/image/RAManager.h"

FrameQueue::FrameQueue() { ramgr.Register(this); }

FrameQueue::~FrameQueue() {
    Flush();
    ramgr.Unregister(this);
}

void FrameQueue::Store(int index, int64_t frameBytes) {
    if (index < 0) return;
    EnterCriticalSection(&ramgr.lock);
    IntClobber(index);
    while (ramgr.inUse + frameBytes >= ramgr.budget - ramgr.reduction && ramgr.DropSomething() != 0) continue;
    while (valid.count <= index) {
        valid.Append(0);
        sizes.Append(0);
    }
    sizes[index] = frameBytes;
    valid[index] = 1;
    ++count;
    bytes += frameBytes;
    ramgr.inUse += frameBytes;
    if (low < 0 || index < low) low = index;
    if (index > high) high = index;
    lastUsed = index;
    ramgr.MarkUsed(this);
    LeaveCriticalSection(&ramgr.lock);
}

void FrameQueue::IntClobber(int index) {
    EnterCriticalSection(&ramgr.lock);
    if (index >= 0 && index < valid.count && valid[index]) {
        bytes -= sizes[index];
        ramgr.inUse -= sizes[index];
        sizes[index] = 0;
        valid[index] = 0;
        --count;
    }
    LeaveCriticalSection(&ramgr.lock);
}

void FrameQueue::Flush() {
    EnterCriticalSection(&ramgr.lock);
    ramgr.inUse -= bytes;
    sizes.Clear();
    valid.Clear();
    low = high = -1;
    count = 0;
    bytes = 0;
    LeaveCriticalSection(&ramgr.lock);
}

void FrameQueue::EvictEnd() {
    EnterCriticalSection(&ramgr.lock);
    if (low >= 0 && high >= low) {
        IntClobber(high - lastUsed > lastUsed - low ? high : low);
        if (count == 0) {
            low = high = -1;
        } else {
            while (low < valid.count && !valid[low]) ++low;
            while (high >= 0 && !valid[high]) --high;
        }
    }
    LeaveCriticalSection(&ramgr.lock);
}
