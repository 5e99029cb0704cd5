/*
 * Serves element operations during a frame solve: the three tracker functions do nothing, one
 * function tests an element, and JeoZombie and JeoSolveUnaffecting walk the children recursively.
 */
#include "Mave/Main/hierarchy/JeoElementStandIn.h"

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "Mave/Main/prefs/LivePrefs.h"

void JeoFetchTrackerData(JeoElement&, int) {}
void JeoKeyHybridTrackers(JeoElement&, int) {}
void JeoMarkTrackersSolved(JeoElement&) {}

int JeoCheckIfGeo(const JeoElement& e, bool evaluate) {
    return e.mesh >= 0 && e.trackers.empty() && e.chainDofCount != 0 && !evaluate &&
           e.context->GetI(3, e.object, 15) == 10;
}

void JeoZombie(JeoElement& e, int frame, bool recurse, int refit) {
    e.GetFromScene(frame, false, true);
    e.context->SetObjXFKey(e.object, frame, {e.net, 2, xfkey_default_keytype}, 0, -1);
    if (refit) e.context->CalcPathSpline(e.object, 0, 1);
    const float error = 1.0f;
    e.context->Set(DT_FLT, &error, sizeof error, 3, e.object, 103, frame);
    // Children follow once the parent's own key and error are set; passing true carries the fill
    // down to the leaves.
    if (recurse)
        for (auto& child : e.children) JeoZombie(*child, frame, true, refit);
}

bool JeoSolveUnaffecting(JeoElement& e, int frame, int direction, int refit, bool evaluate) {
    bool result = true;
    for (auto& child : e.children) {
        if (child->affectsParent) {
            // The call stands left of &&, so a failed sibling never stops the remaining children
            // from being visited. An affecting child is not solved here, only searched for
            // non-affecting descendants.
            result = JeoSolveUnaffecting(*child, frame, direction, refit, evaluate) && result;
        } else {
            JeoSolver solver(child.get(), frame, direction, refit);
            result = solver.Solve(evaluate, -1) && result;
        }
    }
    return result;
}
