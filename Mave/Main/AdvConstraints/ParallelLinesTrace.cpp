/*
 * Turns the directions of a constraint's active children parallel to a reference, the first active
 * child, and reports how far they miss it. The trace works on live children during the solve,
 * while the descriptor makes that trace and measures one child from directions stored in the
 * scene.
 */
#include "Mave/Main/AdvConstraints/ParallelLinesTrace.h"

#include <memory>

#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CompoundCns.h"
#include "Mave/Main/facets/QvoI.h"

void ParallelLinesTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const size_t n = children.size(), r = FirstActiveChild(children);
    if (n < 2 || r >= n) return;
    // The divisor counts inactive children too, so a row keeps its weight when another child drops
    // out: weight 1 with five children gives 0.25 a row. The guard above keeps n - 1 from being
    // zero.
    const double w = weight / static_cast<double>(n - 1);
    CnsTrace& R = *children[r];
    for (size_t i = r + 1; i < n; ++i) {
        CnsTrace& C = *children[i];
        // A child listed twice is parallel to itself.
        if (!C.active || &C == &R) continue;
        AddDirectionRow(crank, w, err, wt, R, C, IsPlaneChild(R) == IsPlaneChild(C));
    }
}

void ParallelLinesTrace::HumanError(RString& text) {
    const size_t n = children.size(), r = FirstActiveChild(children);
    SquareSum sum;
    if (r < n) {
        const Vector a = ChildVector(*children[r]);
        for (size_t i = r + 1; i < n; ++i) {
            CnsTrace& C = *children[i];
            if (!C.active) continue;
            sum.AddValue(DirectionAngle(a, ChildVector(C), IsPlaneChild(*children[r]) != IsPlaneChild(C)));
        }
    }
    text.SPrintf("%.3lf %s", sum.Degrees(), "degrees");
}

std::unique_ptr<CnsTrace> ParallelLinesDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<ParallelLinesTrace>(phase, owner, row);
}

// The child is measured against the other listed children, not just the reference, so its figure
// can differ from HumanError's. Without a stored direction of its own, text stays as it was.
void ParallelLinesDesc::PerChildError(QvoI* app, int row, int child, RString& text) const {
    Vector a, b;
    bool aPlane = false, bPlane = false;
    if (!StoredDirection(app, child, 0, a, aPlane)) return;
    SquareSum sum;
    const int m = app->GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    for (int i = 0; i < m; ++i) {
        const int other = app->GetAdvCnsChild(row, i);
        if (other < 0 || other == child || !StoredDirection(app, other, 0, b, bPlane)) continue;
        sum.AddValue(DirectionAngle(a, b, aPlane != bPlane));
    }
    AppendAngleText(sum, text);
}
