#pragma once
// The tracker facet of a scene: new trackers, and the run-time state that belongs to the tracker table as
// a whole: one TrackerCache per tracker (matched to trackers by identity), the selected trackers of the
// active object (rebuilt lazily), the order in which trackers were selected, and the lock under which
// tracking runs on worker threads write tracker data.
//
// The facet is a part of the application object, beside the scene it works on: that object constructs it
// with its own scene and supplies the active object by overriding GetActiveObject. Every operation here
// runs on the thread that owns the scene, and none may run while trackers are being tracked.

#include "Mave/Base/Tab.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "Rin/CriticalSection.h"

class Scene;
class TrackerCache;

class TrackerAccess {
  public:
    // Empty caches and selection, the selection stale, room for 16 selection-order entries.
    explicit TrackerAccess(Scene* scene);
    // Deletes every cache and the lock.
    virtual ~TrackerAccess();
    TrackerAccess(const TrackerAccess&) = delete;
    TrackerAccess& operator=(const TrackerAccess&) = delete;

    // The active camera or object, whose trackers the selection covers.
    virtual Pint GetActiveObject() const = 0;

    // Appends a tracker with every default to root table 2 (creating the table when absent), numbered from
    // scene field 0 and identified by a new RUID larger than any issued before, adds it to object o's
    // tracker list (when o is an object), reloads the caches and returns its index; -1, with nothing
    // written, when root slot 2 holds something other than a table. Every write is an undoable edit.
    TkInt NewTracker(Pint o);
    // (Re)writes the planar fields 41 to 72 of tracker t with their defaults; field 58 copies field 16.
    // Nothing for a t that names no tracker (also in SetSelected).
    void InitPlanarPortion(TkInt t);

    // Brings caches in line with root table 2, keeping the cache of every tracker whose identity still
    // exists and deleting the rest; then ReloadSelection.
    void ReloadTrackers();
    // Deletes every cache and makes a fresh one per tracker; marks the selection stale.
    void FlushTrackers();
    // Rebuilds selected from the active object's tracker list and tracker field 12; clears selectionStale.
    void ReloadSelection();
    // Writes tracker t's selected flag, clears the scene's single selection, marks the selection stale
    // (also on undo and redo) and, when on and fewer than orderLimit are recorded, notes t's identity in
    // selectionOrder.
    void SetSelected(TkInt t, int on);
    // Deselects every tracker of the active object, empties scene list 63 and selectionOrder, clears the
    // single selection and marks the selection stale (also on undo and redo).
    void ClearSelection();
    // Rebuilds every object's tracker list from tracker field 13, in tracker index order.
    void ChangedTrackerList();
    // The tracker whose field 16 is id, by halving over the sorted table; -1 when none.
    TkInt GetTrackerByID(RUID id) const;

    // The number of trackers: the entity count of root table 2 (0 when it is not a table).
    int TrackerCount() const;

    Scene* scene;
    Tab<TrackerCache*> caches;  // element t belongs to tracker t; owned
    Tab<TkInt> selected;        // valid while selectionStale is 0
    int selectionStale;
    Tab<RUID> selectionOrder;  // identities, in selection order; not undone
    int orderLimit;
    CRITICAL_SECTION critical;  // taken by tracking runs around each write of tracker data

  private:
    // Whether t names a tracker, o an object: edits along a path through index -1 would end at the root
    // table and replace it.
    bool IsTracker(TkInt t) const;
    bool IsObject(Pint o) const;
    // Deletes every cache and empties caches.
    void DeleteCaches();
    // Pushes a ReloadSelectionUndo as a scene edit pushes its records.
    void KeepSelectionUndo();
};
