#pragma once
// Scene reads of the kinds' per-tracker explanations: a tracker's solved point and a row's stored
// results, read from the application's scene outside a solve.

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class QvoI;

// true with the tracker's solved 3-D point (tracker field 20) when its solved state (field 21) is
// exactly 1; false otherwise, point untouched.
bool SolvedTrackerPoint(const QvoI* app, TkInt tracker, Vector& point);
// Result vector i of the row (fields 18 to 21); (0, 0, 0) when there is none.
Vector StoredResult(const QvoI* app, int row, int i);
