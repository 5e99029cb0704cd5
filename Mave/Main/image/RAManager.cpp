/*
 * Keeps the frame queues in order of use and evicts frames when memory runs short. ReduceMemory
 * raises the pressure and evicts at once; TrimToBudget then lets the pressure decay and holds the
 * cache to the reduced budget. Both evict through DropSomething, which enters the lock they
 * already hold, so the lock must stay recursive.
 */
#include "Mave/Main/image/RAManager.h"

#include <cstring>

#include "Mave/Main/image/FrameQueue.h"

RAManager ramgr;

namespace {

// The least number of frames a queue keeps whatever the budget, plus one.
constexpr int kEvictableCount = 4;
constexpr int kMostDropsUnderPressure = 12;
constexpr double kPressureDecay = 0.0625;
constexpr double kBytesPerPressure = 52428800;  // 50 MiB

int IndexOf(const Tab<FrameQueue*>& queues, const FrameQueue* queue) {
    for (int i = 0; i < queues.count; ++i)
        if (queues[i] == queue) return i;
    return -1;
}

void RemoveAt(Tab<FrameQueue*>& queues, int i) {
    // The ranges overlap, hence memmove; removing the last entry moves zero bytes.
    memmove(static_cast<void*>(queues.data + i), queues.data + i + 1,
            sizeof(FrameQueue*) * (queues.count - i - 1));
    --queues.count;
}

}  // namespace

RAManager::RAManager() { InitializeCriticalSection(&lock); }

RAManager::~RAManager() { DeleteCriticalSection(&lock); }

int RAManager::DropSomething() {
    EnterCriticalSection(&lock);
    FrameQueue* victim = nullptr;
    // The scan stops at the first match, which is the least recently used queue with enough
    // frames.
    for (int i = 0; i < queues.count && !victim; ++i)
        if (queues[i]->count >= kEvictableCount) victim = queues[i];
    if (victim) victim->EvictEnd();
    LeaveCriticalSection(&lock);
    return victim ? 1 : 0;
}

int RAManager::ReduceMemory() {
    EnterCriticalSection(&lock);
    pressure += 1.0;
    int dropped = 0;
    while (dropped < kMostDropsUnderPressure && DropSomething()) ++dropped;
    LeaveCriticalSection(&lock);
    return dropped;
}

void RAManager::TrimToBudget() {
    EnterCriticalSection(&lock);
    // Tests the pressure before the decay, so the call that brings it to 0 still recomputes the
    // reduction. One unit of pressure takes 16 calls to fade.
    if (pressure > 0) {
        pressure = pressure - kPressureDecay > 0 ? pressure - kPressureDecay : 0;
        reduction = static_cast<int64_t>(pressure * kBytesPerPressure);
        // With a 1 GiB budget and pressure 20, the decayed 19.9375 asks for 1045299200 bytes; the
        // cap makes it 939524096, leaving 128 MiB.
        if (budget - reduction < kRamBudgetFloor) reduction = budget - kRamBudgetFloor;
        while (inUse > budget - reduction && DropSomething()) continue;
    }
    LeaveCriticalSection(&lock);
}

void RAManager::Register(FrameQueue* queue) {
    EnterCriticalSection(&lock);
    queues.Append(queue);
    LeaveCriticalSection(&lock);
}

void RAManager::MarkUsed(FrameQueue* queue) {
    EnterCriticalSection(&lock);
    const int at = IndexOf(queues, queue);
    if (at >= 0) {
        // Removing before appending keeps the queue listed once; a queue that was not registered
        // is not added.
        RemoveAt(queues, at);
        queues.Append(queue);
    }
    LeaveCriticalSection(&lock);
}

void RAManager::Unregister(FrameQueue* queue) {
    EnterCriticalSection(&lock);
    const int at = IndexOf(queues, queue);
    if (at >= 0) RemoveAt(queues, at);
    LeaveCriticalSection(&lock);
}
