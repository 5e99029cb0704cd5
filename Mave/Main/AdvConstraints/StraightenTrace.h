#pragma once
// The solver trace of a "Straighten" constraint: two or more near trackers on one straight 3-D line.
// The line's unit direction d (results[0], columns c..c+2) and a point P0 on it (results[1], columns
// c+3..c+5) are solved with the points. Each active member adds a 3-vector row pulling it onto the
// line, weighted weight / usableTrackerCount; unless frozen, a row keeps |d| at 1 and a unit-weight row
// pins P0 to the foot of the zero tracker, the active member nearest the members' centroid.

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/prefs/Lytic.h"

struct StraightenTrace : CnsTrace {
    StraightenTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 2; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 6; }
    int SolveCode() const override { return kAdvResultLine; }
    // The least-squares line of the active members: d from the first to the second of two, else their
    // principal direction; P0 the line's point nearest the origin. 0 with fewer than 2, or when they
    // coincide.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%lg wcu": the RMS distance of the active members from the line (NaN with none).
    void HumanError(RString& text) override;
    // The base copy plus the zero tracker.
    void Save() override;
    void Restore() override;

    int zeroPtIdx = -1;       // member whose foot on the line pins P0; -1 none
    int zeroValidCount = -1;  // validTrackerCount when it was chosen
    int save_zeroPtIdx = -1;
    int save_zeroValidCount = -1;

  private:
    // Chooses the zero tracker anew when the valid count changed, none is chosen or the chosen one is
    // no longer active, and moves P0 to its foot on the line.
    void UpdateZeroTracker();
};

// The "StraightenZPfail" usage record of a zero-tracker choice among active members.
Lytic StraightenZPfailRecord(const StraightenTrace& c, int active);
