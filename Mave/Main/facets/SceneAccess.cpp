// The single selection and the axis conventions of the scene.

#include "Mave/Main/facets/SceneAccess.h"

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

// Supplies the rotations for the scene's three axis settings and clears the current selection.
// GetAxes copies a pair of matrices from a fixed table, while SelectThing empties the tracker
// selection and the scene's selection list, then has ZapThing reset the selected kind and index.
struct AxisRotation {
    double toAxes[3][3];
    double fromAxes[3][3];
};

// Each second matrix is the transpose, and so the inverse, of the first. The last pair swaps y and
// z, which mirrors the axes and is its own inverse.
const AxisRotation kAxisRotations[3] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
    {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
};

void Fill(Transform* out, const double rotation[3][3]) {
    if (!out) return;
    *out = {{{rotation[0][0], rotation[0][1], rotation[0][2]},
             {rotation[1][0], rotation[1][1], rotation[1][2]},
             {rotation[2][0], rotation[2][1], rotation[2][2]}},
            {0, 0, 0}};
}

}  // namespace

int SceneAccess::GetAxes(Transform* toAxes, Transform* fromAxes, int setting) const {
    if (setting == -1) setting = scene->GetI(0, scenef::kAxes);
    // An unknown setting leaves both outputs untouched, so callers must check the returned number.
    if (setting < 0 || setting > 2) return setting;
    Fill(toAxes, kAxisRotations[setting].toAxes);
    Fill(fromAxes, kAxisRotations[setting].fromAxes);
    return setting;
}

void SceneAccess::SelectThing(Thing*) {
    if (trackers) {
        // A stale selection is reloaded first, or its count could not be relied on.
        if (trackers->selectionStale) trackers->ReloadSelection();
        if (trackers->selected.count > 0) trackers->ClearSelection();
    }
    const int listed = scene->GetCount(0, scenef::kSelectionList);
    if (listed > 0) scene->Delete(listed, 0, scenef::kSelectionList, 0);
    ZapThing();
}

void SceneAccess::ZapThing() {
    // A negative kind means nothing is selected, so no edit is made.
    if (scene->GetI(0, scenef::kSelectedKind) < 0) return;
    SetInt(scene, -1, 0, scenef::kSelectedKind, -1);
    SetInt(scene, -1, 0, scenef::kSelectedIndex, -1);
}
