/*
 * Keeps the tracker side of a scene in step: one TrackerCache per tracker slot, the list of
 * selected trackers and each object's tracker list. Slot t of caches belongs to tracker t, or is
 * null where the scene holds no tracker there. Selection changes write the flags into the scene
 * and mark the selected list stale; ReloadSelection rebuilds it from those flags.
 */
#include "Mave/Main/tracker/TrackerAccess.h"

#include <cstring>
#include <new>
#include <utility>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/SceneAccess.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/ReloadSelectionUndo.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerPrefs.h"

namespace {

constexpr int kPrefSearchFromSolved = 82;

}  // namespace

TrackerAccess::TrackerAccess(Scene* scene)
    : scene(scene), selectionStale(1), orderLimit(16), searchFromSolved(TrackerPrefI(kPrefSearchFromSolved)) {
    InitializeCriticalSection(&critical);
    selectionOrder.Reserve(16);
}

TrackerAccess::~TrackerAccess() {
    DeleteCaches();
    DeleteCriticalSection(&critical);
}

int TrackerAccess::TrackerCount() const {
    return scene->GetSafeType(kTrkTrackerRoot) == DT_NOD ? scene->GetCount(kTrkTrackerRoot) : 0;
}

// A range test only: an index that passes may still name an empty slot, which HoldsTracker tells
// apart.
bool TrackerAccess::IsTracker(TkInt t) const { return t >= 0 && t < TrackerCount(); }

bool TrackerAccess::IsObject(Pint o) const {
    return o >= 0 && scene->GetSafeType(kTrkObjectRoot) == DT_NOD && o < scene->GetCount(kTrkObjectRoot);
}

bool TrackerAccess::HoldsTracker(TkInt t) const { return scene->GetSafeType(kTrkTrackerRoot, t) == DT_NOD; }

void TrackerAccess::DeleteCaches() {
    for (int i = 0; i < caches.count; ++i) delete caches[i];
    caches.Clear();
}

// Rebuilds the slots after trackers were added, removed or reordered, carrying existing caches
// over by RUID. With caches for ids A, B, C and a scene now holding A, C, D, those of A and C move
// to slots 0 and 1, D gets a new one and B's is deleted.
void TrackerAccess::ReloadTrackers() {
    const int n = TrackerCount();
    Tab<TrackerCache*> fresh;
    fresh.Reserve(n);
    for (TkInt t = 0; t < n; ++t) {
        if (!HoldsTracker(t)) {
            fresh.Append(nullptr);
            continue;
        }
        const RUID id = scene->GetRUID(kTrkTrackerRoot, t, kTrkId);
        int found = 0;
        while (found < caches.count && (!caches[found] || caches[found]->id != id)) ++found;
        if (found < caches.count) {
            TrackerCache* kept = caches[found];
            // Takes the kept cache out of the old list, so that the DeleteCaches below cannot free
            // it and no later tracker can claim it again.
            std::memmove(static_cast<void*>(caches.data + found), caches.data + found + 1,
                         sizeof(TrackerCache*) * (caches.count - found - 1));
            --caches.count;
            kept->tracker = t;
            fresh.Append(kept);
        } else {
            fresh.Append(new TrackerCache(scene, t));
        }
    }
    // Only caches that no tracker claimed are left here.
    DeleteCaches();
    caches = std::move(fresh);
    ReloadSelection();
}

// Unlike ReloadTrackers, this drops every cache, even for unchanged trackers, and only marks the
// selection stale instead of rebuilding it.
void TrackerAccess::FlushTrackers() {
    DeleteCaches();
    const int n = TrackerCount();
    caches.Reserve(n);
    for (TkInt t = 0; t < n; ++t) caches.Append(HoldsTracker(t) ? new TrackerCache(scene, t) : nullptr);
    selectionStale = 1;
}

// Covers the active object's trackers only, in the order of its list; without a valid active
// object the selection ends up empty.
void TrackerAccess::ReloadSelection() {
    selected.Clear();
    const Pint a = GetActiveObject();
    if (IsObject(a)) {
        const int n = scene->GetCount(kTrkObjectRoot, a, kObjectTrackerList);
        const int32_t* list = static_cast<const int32_t*>(
            scene->GetQuickListPtr(DT_INT, 4, kTrkObjectRoot, a, kObjectTrackerList, 0));
        for (int i = 0; list && i < n; ++i)
            if (IsTracker(list[i]) && scene->GetI(kTrkTrackerRoot, list[i], kTrkSelected) != 0)
                selected.Append(list[i]);
    }
    selectionStale = 0;
}

void TrackerAccess::KeepSelectionUndo() {
    IUndo* record = new (std::nothrow) ReloadSelectionUndo(this);
    // The pending list takes the record over when Append succeeds; if undo is suppressed or Append
    // fails, it is still owned here and must be deleted.
    if (record && (scene->undoSuppress != 0 || !scene->pending.Append(record))) delete record;
}

void TrackerAccess::SetSelected(TkInt t, int on) {
    if (!IsTracker(t)) return;
    const int32_t flag = on;
    scene->Set(DT_INT, &flag, 4, kTrkTrackerRoot, t, kTrkSelected);
    SceneAccess(scene).ZapThing();
    selectionStale = 1;
    KeepSelectionUndo();
    // Stores the RUID, which still identifies the tracker if its index changes. Once orderLimit
    // entries are held, further selections go unrecorded, and switching a tracker off leaves its
    // entry in place.
    if (on && selectionOrder.count < orderLimit)
        selectionOrder.Append(scene->GetRUID(kTrkTrackerRoot, t, kTrkId));
}

// Trackers of other objects keep their flags, while the scene's own selected list is emptied
// whichever object is active.
void TrackerAccess::ClearSelection() {
    const Pint a = GetActiveObject();
    if (IsObject(a)) {
        const int32_t off = 0;
        const int n = scene->GetCount(kTrkObjectRoot, a, kObjectTrackerList);
        for (int i = 0; i < n; ++i) {
            const TkInt t = scene->GetI(kTrkObjectRoot, a, kObjectTrackerList, i);
            if (IsTracker(t) && scene->GetI(kTrkTrackerRoot, t, kTrkSelected) != 0)
                scene->Set(DT_INT, &off, 4, kTrkTrackerRoot, t, kTrkSelected);
        }
    }
    const int things = scene->GetCount(kTrkSceneRoot, kSceneSelectedList);
    if (things > 0) scene->Delete(things, kTrkSceneRoot, kSceneSelectedList, 0);
    SceneAccess(scene).ZapThing();
    selectionStale = 1;
    KeepSelectionUndo();
    selectionOrder.Clear();
}

// Rebuilds every object's list from the trackers' object fields. All lists are emptied first, as
// the second loop only appends; each then comes out in ascending tracker order. Trackers 0, 1, 2
// naming objects 1, 0, 1 give object 0 the list {1} and object 1 the list {0, 2}.
void TrackerAccess::ChangedTrackerList() {
    const int objects = scene->GetSafeType(kTrkObjectRoot) == DT_NOD ? scene->GetCount(kTrkObjectRoot) : 0;
    for (Pint o = 0; o < objects; ++o) {
        const int n = scene->GetCount(kTrkObjectRoot, o, kObjectTrackerList);
        if (n > 0) scene->Delete(n, kTrkObjectRoot, o, kObjectTrackerList, 0);
    }
    const int n = TrackerCount();
    for (TkInt t = 0; t < n; ++t) {
        // A tracker naming no object is listed nowhere.
        const Pint o = scene->GetI(kTrkTrackerRoot, t, kTrkObject);
        if (o < 0 || o >= objects) continue;
        const int32_t entry = t;
        scene->Set(DT_INT, &entry, 4, kTrkObjectRoot, o, kObjectTrackerList,
                   scene->GetCount(kTrkObjectRoot, o, kObjectTrackerList));
    }
}

TkInt TrackerAccess::GetTrackerByID(RUID id) const {
    return FindEntityByRUID(scene, kTrkTrackerRoot, kTrkId, id);
}
