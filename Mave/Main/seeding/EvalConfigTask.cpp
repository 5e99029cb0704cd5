/*
 * Refines a list of seeding configurations and keeps the one with the lowest figure of merit.
 * Search splits the list into chunks, Run finds the best of a chunk without locking, and only the
 * merge into the shared best takes the lock.
 */
#include "Mave/Main/seeding/EvalConfigTask.h"

#include <algorithm>

namespace {

constexpr double kNoBest = 1e30;

}  // namespace

EvalConfigTask::EvalConfigTask(const AutoCranker& master, const std::vector<AutoConfig>& configs,
                               int volatile* cancel)
    : master_(master),
      configs_(configs),
      cancel_(cancel),
      clones_(std::max(ParallelServer::numThreads(), 1)) {
    best.fom = kNoBest;
    InitializeCriticalSection(&lock_);
}

EvalConfigTask::~EvalConfigTask() { DeleteCriticalSection(&lock_); }

AutoCranker& EvalConfigTask::CloneFor(int thread, std::unique_ptr<AutoCranker>& spare) {
    // A thread index beyond the slots (a pool larger than the one last made) gets a copy of its own.
    std::unique_ptr<AutoCranker>& slot =
        thread >= 0 && thread < static_cast<int>(clones_.size()) ? clones_[thread] : spare;
    if (!slot) slot = std::make_unique<AutoCranker>(master_);
    return *slot;
}

void EvalConfigTask::Run(int first, int count, int thread) {
    std::unique_ptr<AutoCranker> spare;
    AutoCranker& cranker = CloneFor(thread, spare);
    AutoConfig rangeBest{};
    rangeBest.fom = kNoBest;
    int rangeIndex = -1;
    for (int i = first; i < first + count; ++i) {
        // Optim gets a copy because the list is shared by the threads.
        AutoConfig c = configs_[i];
        cranker.Optim(&c);
        if (c.fom < rangeBest.fom) {
            rangeBest = c;
            rangeIndex = i;
        }
        // Tested after each refinement, so cancelling waits for the current one to end.
        if (*cancel_ != 0) return;
    }
    if (rangeIndex < 0) return;
    EnterCriticalSection(&lock_);
    // Chunks finish in no fixed order, so the index settles ties: with equal merits at 5 and 20, 5
    // wins whichever merges first.
    if (rangeBest.fom < best.fom || (rangeBest.fom == best.fom && rangeIndex < bestIndex)) {
        best = rangeBest;
        bestIndex = rangeIndex;
    }
    LeaveCriticalSection(&lock_);
}

bool EvalConfigTask::Search() {
    const int n = static_cast<int>(configs_.size());
    const int threads = task_server ? ParallelServer::numThreads() : 0;
    // Rounds up so a chunk is never empty: 100 configurations on 4 threads give 163 / 64 = 2 each.
    if (threads > 0)
        RunParallelTask(this, 0, n, (n + 16 * threads - 1) / (16 * threads));
    else
        Run(0, n, 0);
    return *cancel_ == 0;
}
