#include "Mave/Main/tracker/RunTrackerTask.h"

#include <algorithm>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/tracker/ZeroWeightedResolve.h"

namespace {

// Per-thread records also serve an inline run (thread 0) when there is no pool.
size_t PerThread() { return static_cast<size_t>(std::max(1, ParallelServer::numThreads())); }

}  // namespace

RunTrackerTask::RunTrackerTask(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers)
    : app(app), frame(frame), trackers(trackers), keysMade(PerThread(), 0) {
    if (frame < 0) return;
    caches = std::vector<BulkTrackCache>(PerThread());
    const ShInt shot = app->GetActiveShot();
    const uint64_t dim = app->GetShotDim(shot);
    DRect region, otherRegion = {1e30, 1e30, -1e30, -1e30};
    app->GetShotROI(shot, frame, region);
    if (otherShot >= 0) app->GetShotROI(otherShot, frame, otherRegion);
    for (BulkTrackCache& cache : caches) {
        cache.width = static_cast<int>(dim & 0xffffffffu);
        cache.height = static_cast<int>(dim >> 32);
        cache.region = region;
        cache.otherShot = otherShot;
        cache.otherRegion = otherRegion;
    }
}

void RunTrackerTask::Run(int first, int count, int thread) {
    int keys = 0;
    for (int i = first; i < first + count; ++i) {
        if (frame < 0)
            ResolveZeroWeighted(app, trackers[i]);
        else
            app->RunTracker(trackers[i], frame, &keys, &caches[static_cast<size_t>(thread)], 0);
    }
    keysMade[static_cast<size_t>(thread)] += keys;
}
