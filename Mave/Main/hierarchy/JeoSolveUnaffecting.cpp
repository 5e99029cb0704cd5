/*
 * Walks down the element tree and starts a separate solve at each child that does not affect its
 * parent, passing through the others.
 */
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"

bool JeoElement::SolveUnaffecting(int frame, int direction, int refit, bool evaluate) {
    bool result = true;
    for (auto& child : children) {
        if (child->affectsParent) {
            // The call stands before && so that an earlier failure does not skip it.
            result = child->SolveUnaffecting(frame, direction, refit, evaluate) && result;
        } else {
            JeoSolver solver(child.get(), frame, direction, refit);
            result = solver.Solve(evaluate, -1) && result;
        }
    }
    return result;
}
