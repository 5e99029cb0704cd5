#pragma once
// The solver trace of a "FarEvenlySpaced" row: far members whose directions are those of points evenly
// spaced along a 3-D line, in listed order. With the last point at distance 1, member j's point is
// (1 - t)·rho·ua + t·ub, t = j / (n - 1): ua and ub the unit directions to the first and last members
// (results 0 and 1), rho their distance ratio (results 2.x). Placeholders receive their directions at
// back-load.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct FarSpaceTrace : CnsTrace {
    using CnsTrace::CnsTrace;

    int MinActiveTrackers() const override { return 4; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 9; }
    int SolveCode() const override { return kAdvResultFarSpacing; }
    // ua, ub from the end members and rho as the geometric mean of the interior members' estimates; 0
    // when an end member is not active, n < 3 or no interior member gives a usable estimate.
    int Activate() override;
    // One 3-vector row per active member pulling its direction onto its point's, then, unless frozen,
    // rows keeping |ua| and |ub| at 1 and the spare components of results 2 at 0.
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%lg degrees": the arc tangent of the root-mean-square sine between predicted and actual directions.
    void HumanError(RString& text) override;
    // The base write-back, then each placeholder is locked and given its direction from the written
    // results, times the world scale, when the results are real: solved now, or stored ones kept.
    void BackLoad(Phase* phase, const Transform& xf) override;

    // The parameter of member j.
    double Fraction(int j) const { return j / (static_cast<double>(members.size()) - 1); }
};

// The unit direction of the point at fraction t of a far spacing with end directions ua, ub and ratio rho
// (the raw blend when it has no length).
Vector FarSpacingDirection(double t, const Vector& ua, const Vector& ub, double rho);
