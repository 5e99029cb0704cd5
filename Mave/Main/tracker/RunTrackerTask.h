#pragma once
// A list of trackers tracked at one frame on the worker pool, or, with frame -1, their zero-weighted
// points re-solved. Each worker thread has its own BulkTrackCache (the frame size and regions of interest
// read once for the task, and a search buffer passed from tracker to tracker) and its own key counter.
// The creator runs it through ParallelServer::Run (or RunParallelTask) over items 0 to count - 1 and then
// sums keysMade. A tracker must appear once in the list: a tracker is handled by one thread at a time.

#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"

class QvoI;

class RunTrackerTask : public ParallelTask {
  public:
    // With frame >= 0, reads the active shot's frame size and region of interest at the frame and, when
    // otherShot >= 0, that shot's region, into one cache per worker thread (at least one, for inline runs);
    // frame < 0 makes none. trackers is borrowed for the task's life.
    RunTrackerTask(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers);
    // Releases the caches with their search buffers.
    ~RunTrackerTask() override = default;

    // Tracks (RunTracker, depth 0, the thread's cache) or re-solves (frame < 0) items first to
    // first + count - 1 and adds the keys made to keysMade[thread].
    void Run(int first, int count, int thread) override;

    QvoI* app;
    int frame;
    Tab<TkInt>& trackers;
    std::vector<int> keysMade;           // per worker thread, zeroed
    std::vector<BulkTrackCache> caches;  // per worker thread in tracking mode, else empty
};
