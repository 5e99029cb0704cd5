#pragma once
// The solver trace of an "IntersectsAtPoint" constraint: one point X of its own (three columns) that
// must lie on every active child line and spacing, in every child plane and on every child point, so
// that the children are pulled to meet. After the solve X is the constraint's point result and, when
// the row names one, the solved position of its output tracker, which is made when missing.

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class QvoI;

// Counts of child geometry: lines (lines and spacings), planes and points.
struct IntersectGeometry {
    int lines = 0, planes = 0, points = 0;
    // Adds a child of result type; false for a type that is none of them.
    bool Add(int type);
    // Whether the geometry fixes a point: a point, two lines, a line and a plane, or three planes.
    bool Sufficient() const;
};

// The squared distance of X from a child's geometry of result type, read from its result vectors r0
// and r1 in world units; false for a type that offers none.
bool SquaredMiss(int type, const Vector& r0, const Vector& r1, const Vector& X, double& squared);

struct IntersectsPtTrace : CnsTrace {
    using CnsTrace::CnsTrace;

    int MinActiveTrackers() const override { return 0; }
    int MinActiveConstraints() const override { return 1; }
    int NColumns() const override { return 3; }
    int SolveCode() const override { return kAdvResultPoint; }
    // The least-squares intersection of the active children; 0, keeping X, when it cannot be solved.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // "%.3lf wcu": the root-mean-square distance of X from the active children.
    void HumanError(RString& text) override;
    // Active while the active children's geometry fixes a point; an active child of another result
    // type holds the state as it is.
    int CheckActivation(int reuse) override;
    // The base write-back, then X as the solved position of the output tracker when the row names one
    // and X is a real solution (active now, or a stored point being kept).
    void BackLoad(Phase* phase, const Transform& xf) override;

  private:
    // The active children other than the constraint itself.
    bool TakesPart(const CnsTrace* child) const { return child != this && child->active; }
    // The output tracker of the constraint's object named name, made when the object has none.
    TkInt OutputTracker(QvoI& app, const RString& name) const;
};
