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

// Tracks the list one tracker after another from this thread (each search free to use the pool), or
// one tracker per pool item; returns the keys made.
int RunList(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& list, bool fromThisThread) {
    RunTrackerTask task(app, otherShot, frame, list);
    if (fromThisThread)
        task.Run(0, list.count, 0);
    else
        RunParallelTask(&task, 0, list.count, 1);
    int keys = 0;
    for (int k : task.keysMade) keys += k;
    return keys;
}

}  // namespace

int TrackFrame(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers) {
    const int threads = task_server ? ParallelServer::numThreads() : 0;
    const bool fewer = trackers.count < threads;
    // Runs of trackers in list order, so that a tracker sees the others' results at the frame as it would
    // on one thread.
    Tab<TkInt> run;
    bool runAlone = false;
    int keys = 0;
    for (int i = 0; i < trackers.count; ++i) {
        const bool alone = fewer && IsPlanar(*app, trackers[i]);
        if (run.count > 0 && alone != runAlone) {
            keys += RunList(app, otherShot, frame, run, runAlone);
            run.Clear();
        }
        run.Append(trackers[i]);
        runAlone = alone;
    }
    if (run.count > 0) keys += RunList(app, otherShot, frame, run, runAlone);
    return keys;
}
