/*
 * Makes the spacing vectors of several children equal to that of the first active one, treating
 * opposite directions as the same spacing. The solve works on live child results scaled by the
 * world size, while the error texts compare unscaled vectors. The sign choice is made alike in
 * both, so the reported difference is the one being solved away.
 */
#include "Mave/Main/AdvConstraints/SameSpacingTrace.h"

#include <memory>

#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CompoundCns.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

// |S − T| with T turned round when it points against S.
Vector Difference(const Vector& S, const Vector& T) {
    // For S = (2,0,0) and T = (-3,0,0) the dot product is -6, so the sum (-1,0,0) is returned: a
    // miss of 1, not 5. Callers square the result, so its sign does not matter.
    return vecops::Dot(S, T) < 0 ? vecops::Add(S, T) : vecops::Sub(S, T);
}

}  // namespace

void SameSpacingTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const size_t n = children.size(), r = FirstActiveChild(children);
    // This leaves when no child follows the reference, which also guarantees that n - 1 below is
    // at least 1.
    if (r + 1 >= n) return;
    const double w = weight / static_cast<double>(n - 1), s = 1 / WorldScale();
    const CnsTrace& R = *children[r];
    const Vector SR = vecops::Scale(s, R.results[0]);
    for (size_t i = r + 1; i < n; ++i) {
        const CnsTrace& C = *children[i];
        // A child listed twice has the same spacing as itself.
        if (!C.active || &C == &R) continue;
        const Vector SC = vecops::Scale(s, C.results[0]);
        // The sign multiplies SC in a sum that is driven to zero, so vectors pointing the same way
        // need -1 and opposed ones +1. It is chosen again from the current values on every call.
        // Perpendicular vectors count as pointing the same way, as in Difference.
        const double sigma = vecops::Dot(SR, SC) >= 0 ? -1 : 1;
        AdvCns3Eqn e(crank, w, err, wt);
        e.Equal(SR, R.firstColumn < 0 ? -1 : R.firstColumn, sigma, SC, C.firstColumn < 0 ? -1 : C.firstColumn);
        e.HandOff();
    }
}

void SameSpacingTrace::HumanError(RString& text) {
    const size_t n = children.size(), r = FirstActiveChild(children);
    SquareSum sum;
    // When no child is active the loop body must not run, since children[r] would then be no valid
    // element.
    for (size_t i = r + 1; i < n; ++i) {
        if (!children[i]->active) continue;
        const Vector d = Difference(children[r]->results[0], children[i]->results[0]);
        sum.Add(vecops::Dot(d, d));
    }
    text.SPrintf("%.lg %s", sum.RootMean(), "wcu");
}

std::unique_ptr<CnsTrace> SameSpacingDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<SameSpacingTrace>(phase, owner, row);
}

void SameSpacingDesc::PerChildError(QvoI* app, int row, int child, RString& text) const {
    // The first result vector is a spacing just for a child solved with this code; under another
    // code the same field would hold something else.
    if (app->GetI(kAdvCnsRoot, child, kAdvCnsSolveCode) != kAdvResultSpacing) return;
    Vector S{0, 0, 0};
    ReadDatum(app, kAdvCnsRoot, child, kAdvCnsResult0, &S, sizeof S);
    SquareSum sum;
    const int m = app->GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    for (int i = 0; i < m; ++i) {
        const int other = app->GetAdvCnsChild(row, i);
        if (other < 0 || other == child || app->GetI(kAdvCnsRoot, other, kAdvCnsSolveCode) != kAdvResultSpacing)
            continue;
        Vector T{0, 0, 0};
        ReadDatum(app, kAdvCnsRoot, other, kAdvCnsResult0, &T, sizeof T);
        const Vector d = Difference(S, T);
        sum.Add(vecops::Dot(d, d));
    }
    // With no other solved spacing to compare, text is left untouched instead of showing a figure
    // that looks like a perfect match.
    if (sum.count > 0) text.SPrintfMore("%.lg %s", sum.RootMean(), "wcu");
}
