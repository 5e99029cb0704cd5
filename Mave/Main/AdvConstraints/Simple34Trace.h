#pragma once
// The solver trace of a "Simple 3-4 Trackers" row: segments AB and BC (three members) or AB and CD (four)
// made perpendicular (options bit 0 set) or parallel by one row on the members' points. No columns of
// its own; written back as solved without a geometric result.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct Simple34Trace : CnsTrace {
    Simple34Trace(Phase* phase, ObjTrace* owner, int row);

    int MinActiveTrackers() const override { return 3; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 0; }
    int SolveCode() const override { return kAdvResultSolved; }
    // 1 only when every member is active.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.3lf degrees": the angle between the directions less a right angle (perpendicular), or the
    // deviation from parallel either way round; nan while a member is missing.
    void HumanError(RString& text) override;

    int perpendicular;  // options bit 0
};
