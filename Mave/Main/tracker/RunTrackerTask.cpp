/*
 * Solves the index range of the tracker list that each Run call is given, one tracker at a time.
 */
#include "Mave/Main/tracker/RunTrackerTask.h"

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/PassThruPhase.h"

RunTrackerTask::RunTrackerTask(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers)
    : app(app), otherShot(otherShot), frame(frame), trackers(trackers) {
    const int threads = ParallelServer::numThreads() > 0 ? ParallelServer::numThreads() : 1;
    for (int i = 0; i < threads; ++i) keyCounts.Append(0);
}

void RunTrackerTask::Run(int first, int count, int) {
    if (frame >= 0) return;
    for (int i = first; i < first + count; ++i) {
        PassThruPhase phase(app);
        // The switch is read again for each item, so a change during the run affects later items.
        if (app->zwtUpdates >= 1) phase.RunZWT(trackers[i]);
    }
}
