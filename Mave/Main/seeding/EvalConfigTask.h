#pragma once
// The Automatic seeding's configuration search on the worker pool. Each thread refines configurations on
// its own copy of the master AutoCranker; the best of a chunk is merged into the shared best under the
// task's critical section. The best is the lowest figure of merit, the earliest configuration among
// equals, so the result does not depend on the thread count or the chunking.

#include <memory>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/seeding/AutoCranker.h"
#include "Rin/CriticalSection.h"

class EvalConfigTask : public ParallelTask {
  public:
    // Searches configs (read only) with copies of master; cancel is the solve's cancel word.
    EvalConfigTask(const AutoCranker& master, const std::vector<AutoConfig>& configs, int volatile* cancel);
    ~EvalConfigTask() override;
    EvalConfigTask(const EvalConfigTask&) = delete;
    EvalConfigTask& operator=(const EvalConfigTask&) = delete;

    // Refines configurations first … first + count − 1 and merges their best; a set cancel word ends the
    // chunk at once without merging.
    void Run(int first, int count, int thread) override;

    // Runs every configuration on task_server in chunks of ⌈N/(16·P)⌉ for P workers, or in order on the
    // calling thread without a pool. False when the cancel word was set by the end.
    bool Search();

    AutoConfig best{};   // fom 1e30 until a configuration below it is merged
    int bestIndex = -1;  // the configuration that won; -1 none

  private:
    AutoCranker& CloneFor(int thread, std::unique_ptr<AutoCranker>& spare);

    const AutoCranker& master_;
    const std::vector<AutoConfig>& configs_;
    int volatile* cancel_;
    std::vector<std::unique_ptr<AutoCranker>> clones_;  // one per pool thread, made by that thread
    CRITICAL_SECTION lock_;
};
