#pragma once
// The solver trace of a "FarStraighten" constraint: two or more far trackers whose directions lie on one
// line at infinity, that is in one plane through the origin. The plane's unit normal n (results[0],
// columns c..c+2) is solved with the points. Each active member adds a scalar row û·n (û its unit
// direction; the normalisation is not differentiated) weighted weight / usableTrackerCount; unless
// frozen, a row keeps |n| at 1. Directions are used as they are, not divided by the world scale.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct FarStraightenTrace : CnsTrace {
    FarStraightenTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 2; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 3; }
    int SolveCode() const override { return kAdvResultFarPlane; }
    // The normal the active members' stored directions are most nearly perpendicular to. 0 with fewer
    // than 2, or when the fit finds none.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.4lf deg": the RMS angle of the active members' directions off the plane (NaN with none).
    void HumanError(RString& text) override;
};
