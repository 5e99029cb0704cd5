#pragma once
// The worker pool. A caller describes a loop over an index range as a ParallelTask and hands it to
// ParallelServer::Run, whose workers take chunks of the range in ascending order until none remain.
// Results must not depend on which thread ran which chunk.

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
};

class ParallelServer {
  public:
    // Starts min(requested, processors) detached workers; the pool is never destroyed. Threads that
    // cannot be started are left out: numThreads() counts those that run and AllStarted() is false.
    explicit ParallelServer(int requested);
    ParallelServer(const ParallelServer&) = delete;
    ParallelServer& operator=(const ParallelServer&) = delete;

    // Worker threads of the last pool made; 0 before.
    static int numThreads();

    // False when some requested workers could not be started.
    bool AllStarted() const { return allStarted_; }

    // Processes items first to first + count - 1 and returns when all are done. chunk 0 (or
    // negative) lets the pool choose ceil(count / threads). count < chunk, a pool without workers
    // and a call from inside a pooled task run inline on the calling thread with index 0. One
    // pooled run at a time: other callers wait for it.
    void Run(ParallelTask* task, int first, int nquant, int chunk);

    // The body of each worker thread; never returns.
    void Worker();

    // 1 while a pooled run is in progress; advice for callers, read without locking.
    std::atomic<int> busy{0};

  private:
    HANDLE gate_;  // admits one pooled run at a time
    HANDLE work_;  // each signal wakes one worker
    HANDLE done_;  // signalled when the last item of a run has finished
    int32_t startedWorkers_ = 0;
    int threads_ = 0;
    bool allStarted_ = true;
    MySpinLock lock_ = 0;  // guards the run's fields below
    ParallelTask* task_ = nullptr;
    int next_ = 0;
    int remaining_ = 0;
    int chunk_ = 0;
    int pending_ = 0;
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
