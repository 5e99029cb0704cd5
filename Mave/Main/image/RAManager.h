#pragma once
// The RAM budget shared by the frame caches of all shots. `ramgr` counts the bytes every FrameQueue
// holds and keeps the queues in order of use, least recently used first; eviction takes a frame
// from the least recently used queue that holds at least four frames. One recursive lock guards the
// queues, their entries and the totals.

#include <cstdint>

#include "Mave/Base/Tab.h"
#include "Rin/CriticalSection.h"

class FrameQueue;

// The smallest budget the preferences can set: 128 MiB.
constexpr int64_t kRamBudgetFloor = 134217728;

class RAManager {
  public:
    RAManager();
    ~RAManager();
    RAManager(const RAManager&) = delete;
    RAManager& operator=(const RAManager&) = delete;

    // Evicts one frame from the first queue, in order of use, that holds at least four frames and
    // returns 1 (also when that queue's range has no valid end); 0 when no queue holds four. Takes
    // the lock itself.
    int DropSomething();
    // After a read failed for want of memory: pressure + 1, then up to 12 evictions (stopping when
    // nothing can go); returns how many frames went.
    int ReduceMemory();
    // Run after each prepared frame while pressure is above 0: pressure falls by 1/16, the reduction
    // becomes 50 MiB per unit of pressure (leaving an effective budget of at least 128 MiB), and
    // frames are evicted while the cache holds more than the effective budget.
    void TrimToBudget();

    // Queue list upkeep, under the lock: a new queue joins at the most recently used end, a used
    // queue moves there, a destroyed queue leaves.
    void Register(FrameQueue* queue);
    void MarkUsed(FrameQueue* queue);
    void Unregister(FrameQueue* queue);

    CRITICAL_SECTION lock;
    int64_t inUse = 0;                  // bytes held by all queues
    int64_t budget = int64_t{1} << 30;  // bytes; 1 GiB until the preferences set it
    int64_t reduction = 0;              // taken off the budget under memory pressure
    double pressure = 0;
    Tab<FrameQueue*> queues;  // least recently used first
};

// The process's RAM-cache manager.
extern RAManager ramgr;
