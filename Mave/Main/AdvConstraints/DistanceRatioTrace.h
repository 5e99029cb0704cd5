#pragma once
// The solver trace of a "DistanceRatio" row: members A, B, C, D held at |AB| = ratio·|CD| by one scalar
// row on their points. No columns of its own; written back as solved without a geometric result.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct DistanceRatioTrace : CnsTrace {
    DistanceRatioTrace(Phase* phase, ObjTrace* owner, int row);

    int MinActiveTrackers() const override { return 4; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 0; }
    int SolveCode() const override { return kAdvResultSolved; }
    // Needs no estimate; refuses A at B or C at D, which leave the ratio without a value.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.3lf percent": the miss of |AB| / (|CD|·ratio) from 1; nan while a member is missing.
    void HumanError(RString& text) override;

    double ratio;  // argument 0
};
