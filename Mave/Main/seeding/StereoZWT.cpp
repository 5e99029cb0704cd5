// Phase::RunStereoZWT: one 3-D point for the two zero-weighted trackers that follow a feature in the
// two eyes of a stereo pair, solved from both eyes' observations together. The lead tracker (the one
// the other links to) governs the frame range, the far choice, the world size and the locks; each eye
// keeps its own track, poses, lens and aspect.

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/ZWTSolve.h"

void Phase::RunStereoZWT(TkInt first, TkInt second) {
    if (second < 0) second = owner->OppiTracker(first);
    if (first < 0 || second < 0) return;
    const bool firstLeads = GetTrackerLink(second) == first;
    ZWTSetup lead, other;
    if (!ReadZWTRelations(*this, firstLeads ? first : second, lead) ||
        !ReadZWTRelations(*this, firstLeads ? second : first, other))
        return;
    if (!GetObjHasHistory(lead.object, 1) || !GetObjHasHistory(other.object, 1)) return;
    ReadZWTShot(*this, lead);
    ReadZWTShot(*this, other);
    other.first = lead.first;
    other.last = lead.last;
    other.wantFar = lead.wantFar;
    // A pair on 360VR shots is solved on the sphere, not with the perspective model.
    other.vr = lead.vr;
    lead.partner = other.tracker;

    Tab<ZWTObservation> observations, others;
    CollectZWTObservations(*this, lead, observations);
    CollectZWTObservations(*this, other, others);
    MergeZWTObservations(observations, others);
    SolveZWT(*this, lead, observations);
}
