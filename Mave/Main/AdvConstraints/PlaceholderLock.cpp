/*
 * Gives placeholder trackers the positions that a constraint's solved shape implies for them. A
 * gate on the whole trace comes first, then a filter on each member, and the caller's function
 * supplies the place by member index.
 */
#include "Mave/Main/AdvConstraints/PlaceholderLock.h"

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

void LockPlaceholders(Phase* phase, const CnsTrace& trace, int maxObservations,
                      const std::function<Vector(int)>& position) {
    const bool real =
        trace.active != 0 || (trace.resultType > 0 && trace.previouslySolved == trace.resultType);
    if (!real) return;
    for (size_t i = 0; i < trace.members.size(); ++i) {
        const PtTrace* p = trace.members[i];
        // An active member has its own solved point, which must not be overwritten. The index i
        // still counts skipped members, so position receives the place in the full list.
        if (!p || p->active || p->nActive > maxObservations) continue;
        SetInt(phase->owner, 1, kTrkTrackerRoot, p->tracker, kTrkLocked);
        phase->SetTrackerSolvePos(p->tracker, position(static_cast<int>(i)), 1);
    }
}
