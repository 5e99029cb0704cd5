#include "Mave/Main/tracker/TrackFrame.h"

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/tracker/RunTrackerTask.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

bool IsPlanar(const QvoI& app, TkInt t) {
    const int kind = app.GetI(kTrkTrackerRoot, t, kTrkKind);
    return kind == kTrackerPlanar || kind == kTrackerTulmo;
}

int KeysMade(const RunTrackerTask& task) {
    int keys = 0;
    for (int k : task.keysMade) keys += k;
    return keys;
}

}  // namespace

int TrackFrame(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers) {
    const int threads = task_server ? ParallelServer::numThreads() : 0;
    Tab<TkInt> alone, pooled;
    for (int i = 0; i < trackers.count; ++i)
        (trackers.count < threads && IsPlanar(*app, trackers[i]) ? alone : pooled).Append(trackers[i]);
    int keys = 0;
    if (alone.count > 0) {
        // Run from this thread, a planar search's grid and refinement go to the pool.
        RunTrackerTask task(app, otherShot, frame, alone);
        task.Run(0, alone.count, 0);
        keys += KeysMade(task);
    }
    if (pooled.count > 0) {
        RunTrackerTask task(app, otherShot, frame, pooled);
        RunParallelTask(&task, 0, pooled.count, 1);
        keys += KeysMade(task);
    }
    return keys;
}
