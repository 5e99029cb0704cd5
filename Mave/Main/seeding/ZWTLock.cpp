/*
 * Finds which coordinates of a zero-weighted tracker are held and at what values, then imposes
 * them on a point. Read starts from the tracker's own bits and seed, and a link may replace both;
 * Apply overwrites just the locked coordinates.
 */
#include "Mave/Main/seeding/ZWTLock.h"

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

constexpr int kZeroValues = 8;

}  // namespace

ZWTLock ZWTLock::Read(Phase& phase, const ZWTSetup& setup) {
    ZWTLock lock;
    lock.bits = phase.GetTrackerAxisLock(setup.tracker) & 0xf;
    lock.target = phase.GetTrackerSeedPos(setup.tracker);
    const TkInt link = phase.GetTrackerLink(setup.tracker);
    // A lead linked back to its partner is solved with it: the partner's old point is no target.
    if (link < 0 || link == setup.partner) return lock;
    CRITICAL_SECTION& critical = phase.owner->critical;
    EnterCriticalSection(&critical);
    lock.target =
        phase.GetTrackerIsSolved(link) ? phase.GetTrackerSolvePos(link) : phase.GetTrackerSeedPos(link);
    const Pint linkObject = ObjectOfTracker(phase.owner->GetScene(), link);
    LeaveCriticalSection(&critical);
    // Within one object the tracker's own axes stay locked but take the linked point's values, so
    // bits 13 become 5. A link to another object gives 7, all axes.
    lock.bits = linkObject == setup.object ? lock.bits & ~kZeroValues : 7;
    return lock;
}

void ZWTLock::Apply(Vector& P) const {
    for (int k = 0; k < 3; ++k)
        if (Locks(k)) vecops::At(P, k) = (bits & kZeroValues) ? 0 : vecops::At(target, k);
}
