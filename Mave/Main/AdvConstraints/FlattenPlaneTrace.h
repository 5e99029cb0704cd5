#pragma once
// The solver trace of a "FlattenPlane" constraint: three or more near trackers on one flat plane
// n·X = d. The unit normal n (results[0], columns c..c+2) and the offset d (x of results[1], column c+3;
// columns c+4, c+5 hold its spare y and z at 0) are solved with the points. Each active member adds a
// scalar row n·X/S − d/S weighted weight / usableTrackerCount; unless frozen, a row keeps |n| at 1 and
// two unit-weight rows hold the spare components at 0.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct FlattenPlaneTrace : CnsTrace {
    FlattenPlaneTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 3; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 6; }
    int SolveCode() const override { return kAdvResultPlane; }
    // The least-squares plane of the active members. 0 with fewer than 3, or when the fit finds no
    // normal.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%lg wcu": the RMS distance of the active members from the plane (NaN with none).
    void HumanError(RString& text) override;
};
