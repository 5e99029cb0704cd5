/*
 * Condenses the state of a JeoSolver into a Lytic of labelled values, walking its elements once
 * for the totals and then adding the fields that suit the kind of evidence found. Image-based
 * solves also report settings read through the solver's context, so the solver and its elements
 * must still be alive.
 */
#include "Mave/Main/hierarchy/JeoSolveRecord.h"

#include <string>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"

CondenseAnaLytics jeo_condenser;

namespace {

// Sets the condenser's flag once it is built (same unit, so in order, before main).
struct FlagCondenser {
    FlagCondenser() { jeo_condenser.flag = 1; }
} const flagCondenser;

}  // namespace

Lytic JeoSolveRecord(const JeoSolver& solver) {
    std::string objects;
    bool deformer = false;
    int count2D = 0, count3D = 0;
    // The fixed ancestors are listed with the solved elements: objects 4 and 7 with 0 and 6 free
    // DOFs give "#4(0v) #7(6v)".
    for (const JeoElement* e : solver.elements) {
        objects += "#" + std::to_string(e->object) + "(" + std::to_string(e->freeDofCount) + "v) ";
        deformer = deformer || e->bone != 0;
        for (const JeoElement::HybridTracker& t : e->trackers) ++(t.state == 2 ? count3D : count2D);
    }
    if (!objects.empty()) objects.pop_back();
    Lytic record;
    record.Add("NObjs", int(solver.elements.size()));
    record.Add("Objs", objects.c_str());
    record.Add("TotalVars", solver.variableCount);
    record.Add("Deformer", deformer ? "yes" : "no");
    // One 3-D tracker decides the type, so five 2-D trackers and one 3-D tracker give
    // "HybridMocap" with both counts recorded.
    record.Add("Type", count3D ? "HybridMocap" : count2D ? "Hybrid2D" : "ImageBased");
    if (count2D) record.Add("Count2DTrk", count2D);
    if (count3D) record.Add("Count3DTrk", count3D);
    if (!count2D && !count3D) {
        const bool fine =
            solver.context->GetI(3, solver.elements[size_t(solver.firstSolved)]->object, 107) != 0;
        record.Add("IsFine", fine ? "yes" : "no");
        record.Add("Effort", solver.context->GetI(0, fine ? 85 : 83));
    }
    record.Add("GarbageSplines", int(solver.garbage.size()));
    return record;
}
