#pragma once
// The stereo seeding's configuration search on the worker pool. The threads share the cranker, which
// the evaluation only reads; each refines its own copies of configurations and keeps the best of a
// chunk in that chunk's own slot, so no lock is taken. The best is the lowest figure of merit, the earliest
// configuration among equals, so the result does not depend on the thread count or the chunking.

#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/seeding/DualCranker.h"

class EvalDualConfigTask : public ParallelTask {
  public:
    // Searches configs (read only) with cranker; cancel is the solve's cancel word.
    EvalDualConfigTask(const DualCranker& cranker, const std::vector<DualConfig>& configs,
                       int volatile* cancel);

    // Refines configurations first … first + count − 1 into the chunk's slot; a set cancel word ends
    // the chunk at once without keeping its result.
    void Run(int first, int count, int thread) override;

    // Runs every configuration on task_server in chunks of ⌈N/(16·P)⌉ for P workers when there are
    // several configurations, or in order on the calling thread. False when the cancel word was set.
    bool Search();

    DualConfig best{};   // fom 1e30 until a configuration is refined
    int bestIndex = -1;  // the configuration that won; -1 none

  private:
    struct Slot {
        DualConfig config{};
        int index = -1;
    };
    static void Keep(Slot& slot, const DualConfig& c, int index);

    const DualCranker& cranker_;
    const std::vector<DualConfig>& configs_;
    int volatile* cancel_;
    std::vector<Slot> slots_;  // one per chunk
    int chunk_ = 1;
};
