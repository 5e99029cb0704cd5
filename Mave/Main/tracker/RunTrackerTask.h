#pragma once
// A worker-pool task over a list of trackers of the application object. With a negative frame it
// re-solves each listed zero-weighted tracker (Phase::RunZWT through a PassThruPhase of its own) while
// the object's ZWT switch (zwtUpdates) is at least 1, and touches no history. Tracking the list at a
// frame is not built yet: items of a task with a frame of 0 or more are left alone.
//
// The list is borrowed and must outlive the task. Items run on several threads at once; the solves
// serialise their writes on the tracker facet's lock.

#include "Mave/Base/ParallelServer.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class QvoI;

class RunTrackerTask : public ParallelTask {
  public:
    // One zeroed key counter per pool thread (at least one, for inline runs).
    RunTrackerTask(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers);
    RunTrackerTask(const RunTrackerTask&) = delete;
    RunTrackerTask& operator=(const RunTrackerTask&) = delete;

    void Run(int first, int count, int thread) override;

    QvoI* app;  // not owned
    ShInt otherShot;
    int frame;
    Tab<TkInt>& trackers;
    Tab<int> keyCounts;  // keys created, per thread; re-solving creates none
};
