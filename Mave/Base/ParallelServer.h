#pragma once
// The worker pool. A caller describes a loop over an index range as a ParallelTask and hands it to
// ParallelServer::Run; the caller and the workers take chunks of the range in ascending order until
// none remain. Results must not depend on which thread ran which chunk.

#include <atomic>

#include "Mave/Base/SpinLock.h"
#include "Rin/RinTypes.h"

// One loop; built on the caller's stack for one Run. Run must not raise.
class ParallelTask {
  public:
    virtual ~ParallelTask() = default;
    // Processes items first to first + count - 1 on the thread of index thread (0 to
    // numThreads() - 1; 0 for inline runs), which may index per-thread scratch.
    virtual void Run(int first, int count, int thread) = 0;
    // True when items wait for earlier items that other threads may run. A worker the scheduler puts
    // aside then holds up every later item, so such runs wake workers only onto idle processors.
    virtual bool WaitsOnEarlierItems() const { return false; }
};

class ParallelServer {
  public:
    // A pool of min(requested, processors) threads: the caller of each run is thread 0 and
    // one detached worker fewer is started; the pool is never destroyed. Workers that cannot be
    // started are left out: numThreads() counts the threads that run and AllStarted() is false.
    explicit ParallelServer(int requested);
    ParallelServer(const ParallelServer&) = delete;
    ParallelServer& operator=(const ParallelServer&) = delete;

    // Threads of the last pool made, its callers' included; 0 before.
    static int numThreads();

    // False when some requested workers could not be started.
    bool AllStarted() const { return allStarted_; }

    // Processes items first to first + count - 1 and returns when all are done; the calling thread
    // takes chunks with index 0. chunk 0 (or negative) lets the pool choose ceil(count / threads).
    // count < chunk, a pool without workers and a call from inside a pooled task run inline on the
    // calling thread with index 0. One pooled run at a time: other callers wait for it. Workers
    // are woken only onto processors that no other thread of the machine is running or waiting
    // for, checked again during the run: beside a busy load a short run's chunks would otherwise wait
    // for workers the scheduler has put aside. A long run also wakes workers onto busy processors,
    // one for each few milliseconds of processor time its rest would keep the caller busy, and then
    // leaves its last few milliseconds to the caller; a task whose items wait for earlier items does
    // not, as a worker put aside would hold up all that follow. With
    // QV_POOL_WAKE_ALL set in the environment when the pool is made, every run wakes all workers it
    // has chunks for (the tests' busy machine).
    void Run(ParallelTask* task, int first, int nquant, int chunk);

    // The body of each worker thread; never returns.
    void Worker();

    // 1 while a pooled run is in progress; advice for callers, read without locking.
    std::atomic<int> busy{0};

  private:
    HANDLE gate_;  // admits one pooled run at a time
    HANDLE work_;  // each signal wakes one worker
    HANDLE done_;  // signalled when the last item of a run has finished
    // Takes chunks of the run in progress until none remain; true when this thread finished the
    // run's final items. The caller (index 0) wakes more workers as processors fall idle.
    bool TakeChunks(int index);
    // Waits for the workers to finish the run's last chunks.
    void WaitForRunEnd();
    // Wakes as many workers of the run as there are idle processors, or ontoBusy if more, at most one
    // per chunk left. The machine's load is read at most every kSampleMicroseconds, and not while
    // workers may still be spinning after the last run.
    void WakeOntoIdle(int64_t now, int64_t chunksLeft, int64_t ontoBusy);
    // The workers worth waking onto busy processors for the run's rest items, not yet taken: one per
    // few milliseconds of processor time they would keep the caller busy at its pace so far. Sets
    // tail_ to the items the caller would then keep.
    int64_t WorthWaking(int64_t now, int64_t rest);

    int32_t startedWorkers_ = 0;
    int workers_ = 0;
    int threads_ = 0;
    int processors_ = 0;
    std::atomic<int> awake_{0};  // workers between a wake-up and their next wait
    // The caller's state, changed only by the thread holding the gate:
    int asleep_ = 0;                   // workers the run in progress may still wake
    int woken_ = 0;                    // workers it has woken
    int idle_ = 0;                     // processors found idle at the last reading
    int64_t items_ = 0;                // of the run
    int64_t runStart_ = 0;             // microseconds
    int64_t cpuStart_ = 0;             // the caller's processor time when it had taken cpuTaken_ items
    int64_t cpuTaken_ = 0;             // 0 until measured
    int tail_ = 0;                     // items the caller keeps once workers are woken onto busy processors
    int64_t sampled_ = INT64_MIN / 2;  // microseconds
    int64_t runEnd_ = INT64_MIN / 2;
    bool allStarted_ = true;
    bool wakeAll_ = false;
    bool onlyOntoIdle_ = false;          // the run in progress wakes no worker onto a busy processor
    ParallelServer* earlier_ = nullptr;  // the pool made before this one
    MySpinLock lock_ = 0;                // guards the run's fields below
    ParallelTask* task_ = nullptr;
    int next_ = 0;
    int remaining_ = 0;
    int chunk_ = 0;
    int pending_ = 0;
    int reserve_ = 0;  // items left to the caller: workers take no chunk once no more remain
};

// The number of online processors.
extern int max_threads;
// The pool of the core; null until the core's start-up creates it.
extern ParallelServer* task_server;

// Sets max_threads to the number of online processors.
void CheckMaxThreads();

// The caller convention for code that may itself run inside a task: runs on task_server, or inline
// with thread index 0 when there is no pool, it has no workers or it is busy.
void RunParallelTask(ParallelTask* task, int first, int count, int chunk);
