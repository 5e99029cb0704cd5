/*
 * Models far members as directions to evenly spaced points on a 3-D line, described by two end
 * directions and a distance ratio. Activate estimates these from the active members, and
 * ApplyAdvConstraints refines them together with the members' points. FarSpacingDirection is the
 * common forward model: both error texts and the back-load use it to turn a member's place in the
 * list into a direction.
 */
#include "Mave/Main/AdvConstraints/FarSpaceTrace.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/AdvConstraints/PlaceholderLock.h"
#include "Mave/Main/AdvConstraints/SolvedMember.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

using vecops::Cross;
using vecops::Length;
using vecops::Normalized;

namespace {

constexpr double kDegrees = 57.29577951308232;

// Keeps -1 as the mark for no column; plain addition would turn it into the index of some other
// column.
int Next(int f, int k) { return f < 0 ? -1 : f + k; }

}  // namespace

Vector FarSpacingDirection(double t, const Vector& ua, const Vector& ub, double rho) {
    // At t = 0 the blend is rho·ua and at t = 1 it is ub. Halfway with rho = 2 it is ua + 0.5·ub,
    // which leans towards the farther first point.
    const Vector q = vecops::Add(vecops::Scale(t, ub), vecops::Scale((1 - t) * rho, ua));
    const double length = Length(q);
    return length > 0 ? vecops::Scale(1 / length, q) : q;
}

std::unique_ptr<CnsTrace> FarSpaceDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<FarSpaceTrace>(phase, owner, row);
}

int FarSpaceDesc::IsSetupOK(Phase* phase, int row, RString& messages) const {
    if (!TabledCnsDesc::IsSetupOK(phase, row, messages)) return 0;
    const QvoI& scene = *phase->owner;
    RString name;
    scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    const int m = scene.GetCount(kAdvCnsRoot, row, kAdvCnsMembers);
    int placeholders = 0;
    for (int j = 0; j < m; ++j) {
        // A tracker without keys is a placeholder. The ends must have keys because Activate takes
        // ua and ub from them.
        if (scene.GetCount(kTrkTrackerRoot, scene.GetAdvCnsTrk(row, j), kTrkKeys) != 0) continue;
        if (j == 0 || j == m - 1) {
            messages.SPrintfMore("%s: No placeholders allowed at either end of the sequence. ", name.Text());
            return 0;
        }
        ++placeholders;
    }
    if (m - placeholders > 3) return 1;
    messages.SPrintfMore("%s: Must be at least 4 non-placeholder trackers. ", name.Text());
    return 0;
}

void FarSpaceDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    SolvedMember m;
    if (!FindSolvedMember(app, row, tracker, m)) return;
    const double e = m.index / (m.count - 1.0);
    const Vector p = FarSpacingDirection(e, StoredAdvCnsResult(app, row, 0), StoredAdvCnsResult(app, row, 1),
                                         StoredAdvCnsResult(app, row, 2).x);
    // The cross product of two unit vectors has the sine of their angle as its length, and for
    // small misses its arc tangent is practically the angle.
    text.SPrintfMore("%lg %s", std::atan(Length(Cross(p, Normalized(m.position)))) * kDegrees, "degrees");
}

int FarSpaceTrace::Activate() {
    const int n = static_cast<int>(members.size());
    if (n < 3 || !IsMemberActive(0) || !IsMemberActive(n - 1)) return 0;
    const Vector ua = Normalized(members[0]->cur), ub = Normalized(members[n - 1]->cur);
    double product = 1;
    int count = 0;
    for (int j = 1; j < n - 1; ++j) {
        if (!IsMemberActive(j)) continue;
        const Vector uc = Normalized(members[j]->cur);
        const double e = Fraction(j);
        // The blend must be parallel to uc, so crossing it with uc leaves (1 - e)·rho·|uc × ua| =
        // e·|uc × ub|, solved here for rho. For e = 1/3 and sines of 0.2 to ub and 0.1 to ua, rho
        // is 0.5 · 2 = 1.
        const double estimate = e / (1 - e) * Length(Cross(uc, ub)) / Length(Cross(uc, ua));
        // A direction on an end member's gives no ratio.
        if (!(estimate > 0) || !std::isfinite(estimate)) continue;
        product *= estimate;
        ++count;
    }
    if (count == 0) return 0;
    results[0] = ua;
    results[1] = ub;
    // The geometric mean lets estimates of 0.5 and 2 balance to 1, as suits a ratio.
    results[2] = {std::pow(product, 1.0 / count), 0, 0};
    return 1;
}

void FarSpaceTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const int f = firstColumn;
    if (!members.empty()) {
        const double w = weight / (usableTrackerCount > 0 ? usableTrackerCount : 1);
        for (size_t j = 0; j < members.size(); ++j) {
            if (!IsMemberActive(static_cast<int>(j))) continue;
            const PtTrace& p = *members[j];
            AdvCns3Eqn e(crank, w, err, wt);
            e.FarSpace(Normalized(p.cur), MemberColumn(p), Fraction(static_cast<int>(j)), results[0], f,
                       results[1], Next(f, 3), results[2], Next(f, 6));
            e.HandOff();
        }
    }
    if (frozen) return;
    for (int k = 0; k < 2; ++k) {
        // Doubling ua and halving rho leaves the blend unchanged, so the unit-length rows are what
        // settle how it is split between them.
        AdvCns1Eqn e(crank, weight, err, wt);
        e.Norm(results[k], Next(f, 3 * k));
        e.HandOff();
    }
    // Only x of results 2 carries the ratio. These rows pick out y and z in turn to hold them at
    // 0, with weight 1 whatever the constraint's own weight.
    for (const Vector& axis : {Vector{0, 1, 0}, Vector{0, 0, 1}}) {
        AdvCns1Eqn e(crank, 1, err, wt);
        e.Dot(1, axis, -1, results[2], Next(f, 6));
        e.HandOff();
    }
}

void FarSpaceTrace::HumanError(RString& text) {
    double sum = 0;
    int count = 0;
    for (size_t j = 0; j < members.size(); ++j) {
        if (!IsMemberActive(static_cast<int>(j))) continue;
        const Vector p =
            FarSpacingDirection(Fraction(static_cast<int>(j)), results[0], results[1], results[2].x);
        const Vector sine = Cross(p, Normalized(members[j]->cur));
        sum += vecops::Dot(sine, sine);
        ++count;
    }
    const double value =
        count > 0 ? std::atan(std::sqrt(sum / count)) * kDegrees : std::numeric_limits<double>::quiet_NaN();
    text.SPrintf("%lg %s", value, "degrees");
}

void FarSpaceTrace::BackLoad(Phase* phase, const Transform& xf) {
    CnsTrace::BackLoad(phase, xf);
    // These reads must follow the base write-back, which stores the results they fetch. xf is not
    // applied again to the directions built from them.
    const Vector ua = phase->GetAdvCnsResult(row, 0), ub = phase->GetAdvCnsResult(row, 1);
    const double rho = phase->GetAdvCnsResult(row, 2).x;
    LockPlaceholders(phase, *this, 0, [&](int j) {
        return vecops::Scale(WorldScale(), FarSpacingDirection(Fraction(j), ua, ub, rho));
    });
}
