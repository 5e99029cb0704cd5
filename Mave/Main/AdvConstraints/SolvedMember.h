#pragma once
// What the per-tracker error texts of the sequence kinds read from the scene.

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class QvoI;

// A member tracker solved to one position, with its place in the row's member list.
struct SolvedMember {
    int index;        // the first place of the tracker among the members
    int count;        // the row's member count
    Vector position;  // tracker field 20
};

// Tracker t as a member of row when its solved state is exactly 1 and the row lists it; false otherwise.
bool FindSolvedMember(QvoI* app, int row, TkInt t, SolvedMember& member);

// Result vector i of row as stored in the scene.
Vector StoredAdvCnsResult(QvoI* app, int row, int i);
