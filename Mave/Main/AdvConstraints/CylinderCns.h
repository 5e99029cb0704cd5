#pragma once
// The "Cylinder" constraint's trace: six or more near trackers of one object held on the surface of one
// circular cylinder of unlimited length, solved for along with them (axis point, orientation whose third
// axis is the cylinder's axis, radius: nine columns). The first active member is the zero reference: one
// more row fixes the turn about the axis and keeps the axis point level with it. Written back as a round
// result with the stretch of the axis the members cover, and optionally as a cylinder mesh.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

struct CylinderCnsTrace : CnsTrace {
    CylinderCnsTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 6; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 9; }
    int SolveCode() const override { return kAdvResultRound; }
    // The multi-start fit of the active members; 0 when fewer than six are active or no fit was found.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // The root-mean-square distance of the active members from the surface, measured straight away from
    // the axis: "%.4lg wcu".
    void HumanError(RString& text) override;
    void Save() override;
    void Restore() override;
    // Writes the axial extent (result vector 3) and the results, then makes (once) and places the
    // cylinder mesh when the row's make-mesh switch is set.
    void BackLoad(Phase* phase, const Transform& xf) override;

    // The estimate: writes result vectors 0 to 2 from the best fit; 0 when no fit was accepted.
    int Estimate();

    int zeroRefIdx = -1;       // member place of the reference member; -1 none
    int savedZeroRefIdx = -1;

  private:
    // Moves the axis point to the foot of the first active member and turns the frame about the axis
    // so that member lies on the negative local x axis, when the reference member changed.
    void ReAnchor();
    int FirstActiveMember() const;
};

// The distance of X from the cylinder of axis point C, orientation angles and radius, measured straight
// away from the axis.
double CylinderSurfaceDistance(const Vector& X, const Vector& C, const Vector& angles, double radius);
