/*
 * Holds children perpendicular to a fixed reference, the child in first place, and reports the
 * angular miss. Unlike a search for the first active child, the fixed place means that the trace
 * does not activate, adds no rows and writes no error while that child is inactive. The descriptor
 * repeats the comparison on directions stored in the scene.
 */
#include "Mave/Main/AdvConstraints/PerpendicularLinesTrace.h"

#include <memory>

#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CompoundCns.h"
#include "Mave/Main/facets/QvoI.h"

int PerpendicularLinesTrace::Activate() { return !children.empty() && children[0]->active ? 1 : 0; }

void PerpendicularLinesTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const size_t n = children.size();
    // The size test must come before the division below: n is unsigned, so with no children n - 1
    // would wrap to a huge number, and with one it would be zero.
    if (n <= 1 || !children[0]->active) return;
    const double w = weight / static_cast<double>(n - 1);
    CnsTrace& R = *children[0];
    for (size_t i = 1; i < n; ++i) {
        CnsTrace& C = *children[i];
        // A child listed again after itself cannot be perpendicular to itself: no row.
        if (!C.active || &C == &R) continue;
        // Two lines or two planes must meet at a right angle, so the flag, true for parallel, is
        // set just for a line against a plane.
        AddDirectionRow(crank, w, err, wt, R, C, IsPlaneChild(R) != IsPlaneChild(C));
    }
}

void PerpendicularLinesTrace::HumanError(RString& text) {
    if (children.empty() || !children[0]->active) return;
    CnsTrace& R = *children[0];
    const Vector a = ChildVector(R);
    SquareSum sum;
    for (size_t i = 1; i < children.size(); ++i) {
        CnsTrace& C = *children[i];
        if (C.active) sum.AddValue(DirectionAngle(a, ChildVector(C), IsPlaneChild(R) == IsPlaneChild(C)));
    }
    text.SPrintf("%.3lf %s", sum.Degrees(), "degrees");
}

std::unique_ptr<CnsTrace> PerpendicularLinesDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<PerpendicularLinesTrace>(phase, owner, row);
}

void PerpendicularLinesDesc::PerChildError(QvoI* app, int row, int child, RString& text) const {
    const int m = app->GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    Vector a, b;
    bool aPlane = false, bPlane = false;
    if (m <= 0 || !StoredDirection(app, child, 2, a, aPlane)) return;
    // The first child is compared with all the others, every other child with the first alone.
    const int first = app->GetAdvCnsChild(row, 0);
    // With four children, the first is compared with places 1, 2 and 3, while the third runs the
    // loop once, for place 0.
    const int end = child == first ? m : 1;
    SquareSum sum;
    for (int i = child == first ? 1 : 0; i < end; ++i) {
        const int other = app->GetAdvCnsChild(row, i);
        if (other < 0 || other == child || !StoredDirection(app, other, 2, b, bPlane)) continue;
        sum.AddValue(DirectionAngle(a, b, aPlane == bPlane));
    }
    AppendAngleText(sum, text);
}
