#pragma once
// The solver trace of a "Parallel" constraint: its children's directions (lines, plane normals,
// spacing vectors) turned parallel to the first active child's; a line and a plane are made
// perpendicular direction to normal. No unknowns of its own.

#include "Mave/Main/AdvConstraints/CompoundCns.h"

struct ParallelLinesTrace : ChildOnlyTrace {
    using ChildOnlyTrace::ChildOnlyTrace;

    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.3lf degrees": the root-mean-square angle of the active children after the reference.
    void HumanError(RString& text) override;
};
