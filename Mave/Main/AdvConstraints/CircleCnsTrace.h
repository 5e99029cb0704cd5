#pragma once
// The solver trace of a Circle constraint: three or more near trackers on one circle whose centre,
// orientation and radius are solved along with them. The first active member is the circle's zero
// reference, kept at a fixed turn about the axis.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

class CircleCnsTrace : public CnsTrace {
  public:
    CircleCnsTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 3; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 9; }
    int SolveCode() const override { return 8; }
    // The circumscribed circle of the active members in their best-fitting plane.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // The RMS distance of the active members from the circle, "%.4lg wcu".
    void HumanError(RString& text) override;
    void Save() override;
    void Restore() override;
    // Results, then the disk mesh when the row asks for one.
    void BackLoad(Phase* phase, const Transform& xf) override;

    int zeroRefIdx = -1;
    int savedZeroRefIdx = -1;

  private:
    // The first active member, -1 none.
    int FirstActive() const;
    // Turns the circle about its axis so that R0 points away from the first active member.
    void ReAnchor(int reference);
};

// The squared distance of p from the circle about centre with the orientation angles and radius.
double CircleDistance2(const Vector& p, const Vector& centre, const Vector& angles, double radius);
