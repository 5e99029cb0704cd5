#pragma once
// The solver trace of a "SameSpacing" constraint: the spacing vectors of its EvenlySpaced children
// made equal to the first active child's, in step and direction (a spacing pointing the other way is
// matched against the opposite vector). No unknowns of its own.

#include "Mave/Main/AdvConstraints/CompoundCns.h"

struct SameSpacingTrace : ChildOnlyTrace {
    using ChildOnlyTrace::ChildOnlyTrace;

    // The spacings enter divided by the world size, as their columns move them.
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.lg wcu": the root-mean-square spacing difference of the active children after the reference.
    void HumanError(RString& text) override;
};
