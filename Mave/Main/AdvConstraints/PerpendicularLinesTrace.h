#pragma once
// The solver trace of a "Perpendicular" constraint: every active child after the first made
// perpendicular to the first child (a line and a plane: the direction along the normal). The first
// child is the reference by its place, active or not. No unknowns of its own.

#include "Mave/Main/AdvConstraints/CompoundCns.h"

struct PerpendicularLinesTrace : ChildOnlyTrace {
    using ChildOnlyTrace::ChildOnlyTrace;

    // 1 when the first child is active.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.3lf degrees" of the active children after the first; unchanged while the first is inactive.
    void HumanError(RString& text) override;
};
