// Changing the active camera or object: the roto-spline selection kept per shot, the tracker
// selection, the camera views and the undo records around the change.

#include <new>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/SetActiveUndo.h"
#include "Mave/Main/tracker/ReloadSelectionUndo.h"

namespace {

constexpr int kActiveObjectField = 6;     // scene field
constexpr int kSelectedSplineField = 10;  // scene field; -1 none
constexpr int kShotSplineField = 289;     // shot field: identity of the spline selected when last left
constexpr int kTrackerSelected = 12;

}  // namespace

// With quiet non-zero this function queues no undo record and writes no scene field itself; it
// only brings the members, views and caches in line with the object given.
void QvoI::SetActiveObject(Pint object, int quiet) {
    if (!HasEntity(this, 3, object)) return;
    const bool userAction = quiet == 0;
    // Must come before field 6 is overwritten below, because the record has to carry the old
    // object.
    if (userAction) SetActiveUndo::Queue(this, 1, GetI(0, kActiveObjectField));
    // Kept aside because activeShot is replaced before the second comparison of shots.
    const ShInt oldShot = activeShot;
    const ShInt newShot = GetI(3, object, objf::kShot);
    if (userAction && oldShot >= 0 && newShot != oldShot) {
        const SplineID selected = SelectedSpline();
        // A selected spline of another shot is not remembered for the old one; 0 is stored then,
        // which is read as "none" when that shot becomes active again.
        const bool onOldShot = selected >= 0 && GetI(8, selected, splinef::kShot) == oldShot;
        SetRUIDValue(this, onOldShot ? GetRUID(8, selected, splinef::kIdentity) : 0, 1, oldShot,
                     kShotSplineField);
    }
    activeObject = object;
    if (userAction) SetInt(this, object, 0, kActiveObjectField, -1);

    activeShot = GetI(3, object, objf::kShot);
    rangeStart = GetI(1, activeShot, shotf::kFirstFrame);
    rangeEnd = GetI(1, activeShot, shotf::kLastFrame);
    SetgBiasFrameNum(activeShot);

    if (userAction && activeShot != oldShot) {
        const RUID kept = GetRUID(1, activeShot, kShotSplineField);
        // Looked up by identity, since an index may have shifted while the shot was inactive.
        const SplineID restored = kept == 0 ? -1 : FindEntityByRUID(this, 8, splinef::kIdentity, kept);
        SetInt(this, restored, 0, kSelectedSplineField, -1);
        if (restored >= 0) SceneAccess(this, this).SelectThing(nullptr);
    }

    if (userAction) {
        // Only trackers that are selected are written, which keeps needless edits out of the undo
        // step.
        for (TkInt t = 0; t < TrackerCount(); ++t)
            if (GetI(2, t, kTrackerSelected) != 0) SetInt(this, 0, 2, t, kTrackerSelected);
        selectionStale = 1;
        if (IUndo* record = new (std::nothrow) ReloadSelectionUndo(this)) Keep(record);
        selected.count = 0;
    }

    Tab<CamView*> views;
    CamViewList(views);
    ShowActiveObject(*this, views);

    ReloadAll();
    // Field 6 holds the new object by now, so this record can bring it back on redo.
    if (userAction) SetActiveUndo::Queue(this, 0, GetI(0, kActiveObjectField));
}
