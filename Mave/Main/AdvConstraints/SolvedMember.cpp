/*
 * Reads a tracker's solved position and place in a row, and a row's stored result vectors,
 * straight from the scene, so error texts need no live solver trace.
 */
#include "Mave/Main/AdvConstraints/SolvedMember.h"

#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"

bool FindSolvedMember(QvoI* app, int row, TkInt t, SolvedMember& member) {
    if (t < 0 || app->GetI(kTrkTrackerRoot, t, kTrkSolvedState) != 1) return false;
    const int n = app->GetCount(kAdvCnsRoot, row, kAdvCnsMembers);
    for (int i = 0; i < n; ++i) {
        // The first match wins: for members 7, 3, 7, tracker 7 gets index 0 and count 3. The
        // output is written just on a match, so a false return leaves it unchanged.
        if (app->GetAdvCnsTrk(row, i) != t) continue;
        member.index = i;
        member.count = n;
        member.position = {0, 0, 0};
        ReadDatum(app, kTrkTrackerRoot, t, kTrkSolvedPosition, &member.position, sizeof member.position);
        return true;
    }
    return false;
}

Vector StoredAdvCnsResult(QvoI* app, int row, int i) {
    Vector v{0, 0, 0};
    // Result vectors occupy consecutive fields, so i must be the index of a result the row really
    // has.
    ReadDatum(app, kAdvCnsRoot, row, kAdvCnsResult0 + i, &v, sizeof v);
    return v;
}
