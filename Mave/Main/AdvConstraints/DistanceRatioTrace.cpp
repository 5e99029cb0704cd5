/*
 * Ties two point pairs together by length, one held at a fixed multiple of the other. The setup
 * check screens the multiplier and the members, and the trace then reads the multiplier once, at
 * construction. ApplyAdvConstraints feeds the four current points into one scalar equation, while
 * HumanError works out the ratio directly from the same points.
 */
#include "Mave/Main/AdvConstraints/DistanceRatioTrace.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

std::unique_ptr<CnsTrace> DistanceRatioDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<DistanceRatioTrace>(phase, owner, row);
}

int DistanceRatioDesc::IsSetupOK(Phase* phase, int row, RString& messages) const {
    if (!TabledCnsDesc::IsSetupOK(phase, row, messages)) return 0;
    const QvoI& scene = *phase->owner;
    const double ratio = phase->GetAdvCnsArgVal(row, 0);
    // Zero, negative, infinite and NaN ratios are all refused, since HumanError divides by this
    // value.
    if (!(ratio > 0) || !std::isfinite(ratio)) {
        RString name;
        scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
        messages.SPrintfMore("%s: The ratio should be above 0. ", name.Text());
        return 0;
    }
    return DistinctMembersOK(scene, row, 0, 2, messages) && DistinctMembersOK(scene, row, 2, 4, messages);
}

DistanceRatioTrace::DistanceRatioTrace(Phase* phase, ObjTrace* trace, int r)
    : CnsTrace(phase, trace, r), ratio(args[0]) {}

int DistanceRatioTrace::Activate() {
    if (members.size() != 4) return 0;
    for (const PtTrace* p : members)
        if (!p) return 0;
    // k is the first index of each pair: 0 for A and B, 2 for C and D.
    for (int k : {0, 2})
        if (vecops::Length(vecops::Sub(members[k]->cur, members[k + 1]->cur)) == 0)
            return RefuseEstimate("Trackers A and B, or C and D, are at one point, not activated.");
    return 1;
}

void DistanceRatioTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    if (members.size() != 4) return;
    for (const PtTrace* p : members)
        if (!p) return;
    const double s = 1 / WorldScale();
    Vector P[4];
    int c[4];
    for (int k = 0; k < 4; ++k) {
        // Positions go in divided by the world scale; the ratio has no unit and goes in as it is.
        P[k] = vecops::Scale(s, members[k]->cur);
        c[k] = MemberColumn(*members[k]);
    }
    AdvCns1Eqn e(crank, weight, err, wt);
    e.DistanceRatio(P[0], c[0], P[1], c[1], ratio, P[2], c[2], P[3], c[3]);
    e.HandOff();
}

void DistanceRatioTrace::HumanError(RString& text) {
    double value = std::numeric_limits<double>::quiet_NaN();
    bool whole = members.size() == 4;
    for (const PtTrace* p : members) whole = whole && p;
    if (whole) {
        const double ab = vecops::Length(vecops::Sub(members[0]->cur, members[1]->cur));
        const double cd = vecops::Length(vecops::Sub(members[2]->cur, members[3]->cur));
        // With |AB| = 6, |CD| = 2 and a ratio of 2.5 this is 6 / 5 - 1, or 20 percent; positive
        // means AB is too long.
        value = (ab / (cd * ratio) - 1) * 100;
    }
    text.SPrintf("%.3lf %s", TextNumber(value), "percent");
}
