/*
 * Reads a tracker's solved point and a constraint's stored result vectors straight from the scene.
 */
#include "Mave/Main/AdvConstraints/CnsSceneReads.h"

#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"

bool SolvedTrackerPoint(const QvoI* app, TkInt tracker, Vector& point) {
    // On false, point keeps its old value.
    if (tracker < 0 || app->GetI(kAdvCnsTrackerRoot, tracker, kTrkSolvedState) != 1) return false;
    ReadDatum(app, kAdvCnsTrackerRoot, tracker, kTrkSolvedPosition, &point, sizeof point);
    return true;
}

Vector StoredResult(const QvoI* app, int row, int i) {
    Vector v{0, 0, 0};
    // Result fields are numbered consecutively, so i is an offset.
    ReadDatum(app, kAdvCnsRoot, row, kAdvCnsResult0 + i, &v, sizeof v);
    return v;
}
