// QvoI::UpdateZWT: re-solves the zero-weighted trackers of an object, and of the objects attached to it
// when it is a camera, after its path or field of view changed.

#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "Mave/Main/solver/SceneRelations.h"
#include "Mave/Main/tracker/RunTrackerTask.h"

namespace {

constexpr int kObjectRoot = 3;

// The object's zero-weighted trackers in list order; a tracker listed twice is solved once, so that no
// two workers solve one tracker at once.
void CollectJobs(const Scene* scene, Pint object, Tab<TkInt>& jobs) {
    const std::vector<TkInt> trackers = TrackersOf(scene, object);
    jobs.Reserve(static_cast<int>(trackers.size()));
    std::vector<char> listed(scene->GetCount(kTrkTrackerRoot), 0);
    for (TkInt t : trackers) {
        if (listed[t] || scene->GetI(kTrkTrackerRoot, t, kTrkZeroWeighted) == 0) continue;
        listed[t] = 1;
        jobs.Append(t);
    }
}

}  // namespace

void QvoI::UpdateZWT(Pint object) {
    if (!IsEntity(this, kObjectRoot, object)) return;
    Tab<TkInt> jobs;
    CollectJobs(this, object, jobs);
    if (ParallelServer::numThreads() != 0 && jobs.count >= 2) {
        RunTrackerTask task(this, -1, -1, jobs);
        RunParallelTask(&task, 0, jobs.count, 1);
    } else {
        for (int i = 0; i < jobs.count; ++i) {
            PassThruPhase phase(this);
            if (zwtUpdates >= 1) phase.RunZWT(jobs[i]);
        }
    }

    if (CameraOf(this, object) != object) return;
    const int objects = GetCount(kObjectRoot);
    for (Pint j = 0; j < objects; ++j)
        if (j != object && RootCameraOf(this, j) == object) UpdateZWT(j);
}
