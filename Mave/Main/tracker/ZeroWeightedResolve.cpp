/*
 * Builds the phase on the stack, so it lasts for one call only.
 */
#include "Mave/Main/tracker/ZeroWeightedResolve.h"

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/PassThruPhase.h"

void ResolveZeroWeighted(QvoI* app, TkInt t) {
    if (!app || app->zwtUpdates < 1) return;
    PassThruPhase phase(app);
    phase.RunZWT(t);
}
