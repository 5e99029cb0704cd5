/*
 * Fits a row of points at equal steps along a line, with the step vector and the centre as
 * unknowns. Activate makes the first estimate from the active members, ApplyAdvConstraints pulls
 * each of them towards its spot, and BackLoad hands spots to the placeholders. Spot serves both
 * HumanError and BackLoad, while PerTrackerError repeats its formula on the stored results.
 */
#include "Mave/Main/AdvConstraints/EvenlySpacedTrace.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/AdvConstraints/PlaceholderLock.h"
#include "Mave/Main/AdvConstraints/SolvedMember.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

using vecops::Add;
using vecops::Scale;
using vecops::Sub;

std::unique_ptr<CnsTrace> EvenlySpacedDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<EvenlySpacedTrace>(phase, owner, row);
}

int EvenlySpacedDesc::IsSetupOK(Phase* phase, int row, RString& messages) const {
    if (!TabledCnsDesc::IsSetupOK(phase, row, messages)) return 0;
    const QvoI& scene = *phase->owner;
    return DistinctMembersOK(scene, row, 0, scene.GetCount(kAdvCnsRoot, row, kAdvCnsMembers), messages);
}

void EvenlySpacedDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    SolvedMember m;
    if (!FindSolvedMember(app, row, tracker, m)) return;
    // Must agree with CentredIndex: of four members, index 0 gives -1.5 and index 3 gives 1.5.
    const double c = m.index - (m.count - 1) / 2.0;
    const Vector spot = Add(StoredAdvCnsResult(app, row, 1), Scale(c, StoredAdvCnsResult(app, row, 0)));
    text.SPrintfMore("%lg %s", vecops::Length(Sub(m.position, spot)), "wcu");
}

Vector EvenlySpacedTrace::Spot(int i) const { return Add(results[1], Scale(CentredIndex(i), results[0])); }

int EvenlySpacedTrace::Activate() {
    std::vector<Vector> P;
    std::vector<int> index;
    for (size_t i = 0; i < members.size(); ++i)
        if (IsMemberActive(static_cast<int>(i))) {
            P.push_back(members[i]->cur);
            // The list index is kept beside the point because an inactive member leaves a gap that
            // still counts as a step.
            index.push_back(static_cast<int>(i));
        }
    const size_t m = P.size();
    if (m < 2) return 0;
    Vector M{0, 0, 0};
    double cm = 0;
    for (size_t k = 0; k < m; ++k) {
        M = Add(M, P[k]);
        cm += CentredIndex(index[k]);
    }
    M = Scale(1.0 / m, M);
    cm /= m;
    const Vector span = Sub(P[m - 1], P[0]);
    Vector u = vecops::Normalized(span);
    if (m > 2) {
        Matrix spread;
        spread.SetSize(static_cast<int64_t>(m), 3);
        for (size_t k = 0; k < m; ++k) {
            const Vector d = Sub(P[k], M);
            spread.data[3 * k] = d.x;
            spread.data[3 * k + 1] = d.y;
            spread.data[3 * k + 2] = d.z;
        }
        Matrix principal;
        principal.SetSize(3, 1);
        principal.data[0] = principal.data[1] = principal.data[2] = 0;
        spread.PrincipalVec(principal);
        u = {principal.data[0], principal.data[1], principal.data[2]};
        // A principal direction has no preferred sign, so it is turned to make S point up the
        // list.
        if (vecops::Dot(u, span) < 0) u = Scale(-1.0, u);
    }
    // Active members at indices 0, 1 and 4 with 8 between the outer two give a step of 8 / 4 = 2.
    // Indices ascend and m is at least 2, so the divisor is at least 1.
    const double h = vecops::Length(span) / (index[m - 1] - index[0]);
    results[0] = Scale(h, u);
    // M lies at the mean centred index cm, which gaps can move off 0. With 0, 1 and 4 active out
    // of five, cm = (-2 - 1 + 2) / 3 = -1/3, so C is M plus a third of a step.
    results[1] = Sub(M, Scale(cm, results[0]));
    return 1;
}

void EvenlySpacedTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    if (members.empty()) return;
    const double s = 1 / WorldScale();
    const int f = firstColumn;
    const double w = weight / (usableTrackerCount > 0 ? usableTrackerCount : 1);
    const Vector S = Scale(s, results[0]), C = Scale(s, results[1]);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const PtTrace& p = *members[i];
        AdvCns3Eqn e(crank, w, err, wt);
        // S takes columns f to f + 2 and C the next three. A negative f means no columns, and
        // adding 3 to it could name a real one.
        e.PtAtSpot(Scale(s, p.cur), MemberColumn(p), CentredIndex(static_cast<int>(i)), S, f, C,
                   f < 0 ? -1 : f + 3);
        e.HandOff();
    }
}

void EvenlySpacedTrace::HumanError(RString& text) {
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const Vector miss = Sub(members[i]->cur, Spot(static_cast<int>(i)));
        sum += vecops::Dot(miss, miss);
        ++count;
    }
    const double value = count > 0 ? std::sqrt(sum / count) : std::numeric_limits<double>::quiet_NaN();
    text.SPrintf("%lg %s", value, "wcu");
}

void EvenlySpacedTrace::BackLoad(Phase* phase, const Transform& xf) {
    CnsTrace::BackLoad(phase, xf);
    // Spot works from the trace's own results, so xf has to be applied to each spot here.
    LockPlaceholders(phase, *this, 1, [&](int i) { return vecops::Map(Spot(i), xf); });
}
