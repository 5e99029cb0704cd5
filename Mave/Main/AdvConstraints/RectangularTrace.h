#pragma once
// The solver trace of a Rectangular constraint: four near trackers, listed round the perimeter, at the
// corners of a flat rectangle whose centre, orientation and side lengths are solved along with them.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

class RectangularTrace : public CnsTrace {
  public:
    RectangularTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 4; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 9; }
    int SolveCode() const override { return 7; }
    // The rectangle of the four active members: their mean, mean side lengths and best-fitting plane.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "RMS: e wcu. (α deg; Diag: δ%, Trap: τ%)" over the four members; a member without a point in the
    // solve makes the values not-a-number.
    void HumanError(RString& text) override;
    // Results, then the plane mesh when the row asks for one.
    void BackLoad(Phase* phase, const Transform& xf) override;
};
