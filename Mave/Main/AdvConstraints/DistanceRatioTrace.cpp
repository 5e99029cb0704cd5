#include "Mave/Main/AdvConstraints/DistanceRatioTrace.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

std::unique_ptr<CnsTrace> DistanceRatioDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<DistanceRatioTrace>(phase, owner, row);
}

DistanceRatioTrace::DistanceRatioTrace(Phase* phase, ObjTrace* trace, int r)
    : CnsTrace(phase, trace, r), ratio(args[0]) {}

void DistanceRatioTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    if (members.size() != 4) return;
    for (const PtTrace* p : members)
        if (!p) return;
    const double s = 1 / WorldScale();
    Vector P[4];
    int c[4];
    for (int k = 0; k < 4; ++k) {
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
        value = (ab / (cd * ratio) - 1) * 100;
    }
    text.SPrintf("%.3lf %s", value, "percent");
}
