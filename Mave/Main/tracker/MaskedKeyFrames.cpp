/*
 * Collects a tracker's keys at enabled frames into two parallel lists, so that an index from Find
 * serves both frames and positions.
 */
#include "Mave/Main/tracker/MaskedKeyFrames.h"

#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

MaskedKeyFrames::MaskedKeyFrames(const TrackerAccess* app, TkInt t) : app(app), tracker(t) {
    const Scene* scene = app->scene;
    const int n = scene->GetCount(kTrkTrackerRoot, t, kTrkKeys);
    const TrackerKey* keys = static_cast<const TrackerKey*>(
        scene->GetQuickListPtr(DT_SN_KEY, 12, kTrkTrackerRoot, t, kTrkKeys, 0));
    for (int i = 0; keys && i < n; ++i) {
        // Skipping before both appends keeps the lists in step.
        if (!app->GetTrackerEnable(t, keys[i].frame)) continue;
        frames.Append(keys[i].frame);
        positions.Append({keys[i].u, keys[i].v});
    }
}

// Binary search over [lo, hi), which relies on ascending frames: in {3, 8, 12}, frame 8 is met at
// once at mid = 1, while 9 narrows to an empty range and gives -1.
int MaskedKeyFrames::Find(int frame) const {
    int lo = 0, hi = frames.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (frames[mid] == frame) return mid;
        if (frames[mid] < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}
