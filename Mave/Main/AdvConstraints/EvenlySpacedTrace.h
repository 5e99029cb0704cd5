#pragma once
// The solver trace of an "EvenlySpaced" row: near members on a straight line in listed order at equal
// steps. Its own columns are the spacing S (results 0, one step from a member's spot to the next) and
// the centre C (results 1, the spot at centred index 0); member i's spot is C + (i - (n - 1)/2)·S, n
// counting every member. Placeholders (never tracked) receive their spots at back-load.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct EvenlySpacedTrace : CnsTrace {
    using CnsTrace::CnsTrace;

    int MinActiveTrackers() const override { return 2; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 6; }
    int SolveCode() const override { return kAdvResultSpacing; }
    // S and C from the active members: direction of largest spread pointing from the first active
    // member to the last, step from those two; 0 with fewer than two active members.
    int Activate() override;
    // One 3-vector row per active member pulling it onto its spot.
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%lg wcu": the root-mean-square miss of the active members from their spots.
    void HumanError(RString& text) override;
    // The base write-back, then each placeholder is locked and given its spot mapped by xf as its solved
    // position, when the results are real: solved now, or a stored spacing kept.
    void BackLoad(Phase* phase, const Transform& xf) override;

    // The centred index of member i.
    double CentredIndex(int i) const { return i - (static_cast<double>(members.size()) - 1) / 2; }
    // Member i's spot on the line of the results.
    Vector Spot(int i) const;
};
