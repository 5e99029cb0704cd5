/*
 * Refines each candidate rig and picks the winner in two stages: Run reduces a chunk to one slot,
 * then Search merges the slots in order through the same Keep rule.
 */
#include "Mave/Main/seeding/DualSearch.h"

#include <algorithm>

EvalDualConfigTask::EvalDualConfigTask(const DualCranker& cranker, const std::vector<DualConfig>& configs,
                                       int volatile* cancel)
    : cranker_(cranker), configs_(configs), cancel_(cancel) {
    best.fom = 1e30;
}

void EvalDualConfigTask::Keep(Slot& slot, const DualConfig& c, int index) {
    if (slot.index < 0 || c.fom < slot.config.fom || (c.fom == slot.config.fom && index < slot.index)) {
        slot.config = c;
        slot.index = index;
    }
}

void EvalDualConfigTask::Run(int first, int count, int /*thread*/) {
    Slot chunk;
    for (int i = first; i < first + count; ++i) {
        DualConfig c = configs_[i];
        cranker_.OptimTL(&c);
        Keep(chunk, c, i);
        if (*cancel_ != 0) return;
    }
    // The slot number comes from the chunk's start, so first must be a multiple of chunk_.
    slots_[first / chunk_] = chunk;
}

bool EvalDualConfigTask::Search() {
    const int n = static_cast<int>(configs_.size());
    const int threads = task_server ? ParallelServer::numThreads() : 0;
    const bool pooled = threads > 0 && n > 1;
    // Rounds up: 1000 configurations on 8 threads give chunks of 8 and 125 slots.
    chunk_ = pooled ? (n + 16 * threads - 1) / (16 * threads) : std::max(n, 1);
    slots_.assign((n + chunk_ - 1) / chunk_, Slot{});
    if (pooled)
        RunParallelTask(this, 0, n, chunk_);
    else if (n > 0)
        Run(0, n, 0);
    // Checked before merging, because a cancelled chunk leaves its slot empty and the best would
    // be partial.
    if (*cancel_ != 0) return false;
    Slot all;
    for (const Slot& s : slots_)
        if (s.index >= 0) Keep(all, s.config, s.index);
    if (all.index >= 0) {
        best = all.config;
        bestIndex = all.index;
    }
    return true;
}
