/*
 * Makes two segments, taken from three or four trackers, perpendicular or parallel with a single
 * equation on the points themselves. It has no unknowns or estimate of its own, so activation is
 * just a check that the whole member list is valid. An option bit read at construction picks the
 * equation for the solve and the matching angle for the error text.
 */
#include "Mave/Main/AdvConstraints/Simple34Trace.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kRightAngle = 1.5707963267948966;

}  // namespace

std::unique_ptr<CnsTrace> Simple34Desc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<Simple34Trace>(phase, owner, row);
}

Simple34Trace::Simple34Trace(Phase* phase, ObjTrace* trace, int r)
    : CnsTrace(phase, trace, r), perpendicular(phase->GetAdvCnsOptions(r) & 1) {}

int Simple34Trace::Activate() { return validTrackerCount == static_cast<int>(members.size()) ? 1 : 0; }

void Simple34Trace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const size_t n = members.size();
    if (n < 3 || n > 4) return;
    // Every point is read below, so one missing member cancels the equation. The size test above
    // also keeps k within the four-element arrays.
    for (const PtTrace* p : members)
        if (!p) return;
    const double s = 1 / WorldScale();
    Vector P[4];
    int c[4];
    for (size_t k = 0; k < n; ++k) {
        P[k] = vecops::Scale(s, members[k]->cur);
        c[k] = MemberColumn(*members[k]);
    }
    if (n == 3) {
        // With three members the middle one ends both segments, giving the pairs 0-1 and 2-1. Its
        // column is copied along with its point, so that both uses act on the same unknowns.
        P[3] = P[1];
        c[3] = c[1];
    }
    if (perpendicular) {
        AdvCns1Eqn e(crank, weight, err, wt);
        e.DotNormedDiff(P[0], c[0], P[1], c[1], P[2], c[2], P[3], c[3]);
        e.HandOff();
        return;
    }
    AdvCns3Eqn e(crank, weight, err, wt);
    e.EqualNormedDiff(P[0], c[0], P[1], c[1], P[2], c[2], P[3], c[3]);
    e.HandOff();
}

void Simple34Trace::HumanError(RString& text) {
    const size_t n = members.size();
    bool whole = n == 3 || n == 4;
    for (const PtTrace* p : members) whole = whole && p;
    double angle = std::numeric_limits<double>::quiet_NaN();
    if (whole) {
        const Vector u = vecops::Normalized(vecops::Sub(members[1]->cur, members[0]->cur));
        const Vector v = n == 4 ? vecops::Normalized(vecops::Sub(members[3]->cur, members[2]->cur))
                                : vecops::Normalized(vecops::Sub(members[2]->cur, members[1]->cur));
        const double sine = vecops::Length(vecops::Cross(u, v)), cosine = vecops::Dot(u, v);
        // The angle of u to v lies between 0 and 180 degrees. In the perpendicular case the miss
        // is signed: 100 degrees reads 10 and 80 reads -10. In the parallel case the absolute
        // cosine folds opposite directions together, so 170 degrees also reads 10. Using atan2
        // keeps precision near zero, where an arccosine loses it.
        angle = perpendicular ? std::atan2(sine, cosine) - kRightAngle : std::atan2(sine, std::fabs(cosine));
    }
    text.SPrintf("%.3lf %s", angle * kDegrees, "degrees");
}
