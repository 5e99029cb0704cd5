/*
 * Carries one constraint's parameters through a solve: loaded from the scene, advanced by the
 * steps and written back in the scene's system. The constructor reads the row and matches its
 * members to the owner's point traces; FinishSetup links the children and needs the owner's traces
 * loaded by then. CheckActivation decides whether the constraint takes part, SetupConstraint then
 * reserves its columns, and UpdateAdvConstraintFrom reads the step at those columns. resultType
 * says what the result vectors mean, so the switches that update, transform and offer a direction
 * must agree on that layout.
 */
#include "Mave/Main/AdvConstraints/CnsTrace.h"

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/Phase.h"

namespace {

using vecops::Add;
using vecops::Normalized;
using vecops::Scale;

Vector StepAt(const Matrix& step, int column) {
    return {step.data[column], step.data[column + 1], step.data[column + 2]};
}

// a × b of two orientation matrices, stored by rows as the orientation record keeps them.
void Multiply(const double a[9], const double b[9], double out[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

// The angles of (orientation of angles) × right.
Vector TurnAngles(const Vector& angles, const double right[9]) {
    // The axes are the rows of m, so a factor on the right turns each axis as a row vector, the
    // same order as p·R for points.
    double m[9], turned[9];
    AdvCnsOrientation(angles, m);
    Multiply(m, right, turned);
    return AdvCnsAngles(turned);
}

// Scaling comes before the mapping, so the translation of xf is applied at full size and is not
// itself scaled.
Vector Point(const Vector& p, double s, const Transform& xf) { return vecops::Map(Scale(s, p), xf); }

// The solver message "<object>: <constraint>: <text>" of the owner's run; nothing outside a run.
void PostMessage(const CnsTrace& c, const char* text) {
    const ObjTrace& o = *c.owner;
    if (o.lens && o.lens->crank)
        o.lens->crank->CrankMessage("%s: %s: %s", o.name.Text(), c.name.Text(), text);
}

}  // namespace

CnsTrace::CnsTrace(Phase* phase, ObjTrace* trace, int r) : row(r), owner(trace) {
    const QvoI& scene = *phase->owner;
    // The name is read first because the weight message below already quotes it.
    scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    scene.GetRS(kind, kAdvCnsRoot, row, kAdvCnsKind);
    frozen = phase->GetAdvCnsFreeze(row);
    weight = phase->GetObjWeight(owner->objIndex) * phase->GetAdvCnsWeight(row);
    weight *= phase->GetSceneAdvCnsOverallWeight();
    // This test must precede the cap: an infinite product would otherwise pass as "too large" and
    // enter at the maximum instead of 0. A finite 200 · 100 · 1 = 20000 is lowered to 10000 with a
    // message.
    if (!std::isfinite(weight)) weight = 0;
    if (weight > kAdvCnsMaxWeight) {
        RString text;
        text.SPrintf("Weight %g is more than the solve can carry, %g used.", weight, kAdvCnsMaxWeight);
        PostMessage(*this, text.Text());
        weight = kAdvCnsMaxWeight;
    }
    for (int i = 0; i < 4; ++i) args[i] = phase->GetAdvCnsArgVal(row, i);
    for (int i = 0; i < kAdvCnsResultCount; ++i) results[i] = phase->GetAdvCnsResult(row, i);
    const AdvCnsDescription* description = FindAdvCnsDescription(kind.Text(), AdvCnsRegistry());
    // A kind without a description gets -1, which matches no case of the switches on resultType,
    // so its results are neither stepped nor transformed.
    resultType = description ? description->ResultType() : -1;

    const int n = scene.GetCount(kAdvCnsRoot, row, kAdvCnsMembers);
    // Null entries keep their place, so index i stays the row's member number, which ShouldBeFar
    // and memberFarRule rely on.
    members.assign(n > 0 ? n : 0, nullptr);
    memberFarRule.assign(members.size(), kCnsEither);
    for (int i = 0; i < n; ++i) {
        const TkInt t = scene.GetAdvCnsTrk(row, i);
        if (t < 0) continue;
        for (auto& p : owner->points)
            if (p->tracker == t) {
                members[i] = p.get();
                break;
            }
        if (!members[i]) continue;
        const int rule = description ? description->ShouldBeFar(i, n) : -2;
        memberFarRule[i] = rule == 0 ? kCnsNear : rule == 1 ? kCnsFar : kCnsEither;
        const PtTrace& p = *members[i];
        // Counted here for the whole solve, whatever is active later; the cylinder divides its
        // weight by it. A far point needs one active entry, a near point two.
        if (p.nActive >= (p.wantFar ? 1 : 2)) ++usableTrackerCount;
    }
    const int m = scene.GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    for (int i = 0; i < m; ++i) childRows.push_back(scene.GetAdvCnsChild(row, i));
    previouslySolved = phase->GetAdvCnsIsSolved(row);
}

int CnsTrace::RefuseEstimate(const char* why) {
    if (!refusalPosted) PostMessage(*this, why);
    refusalPosted = 1;
    return 0;
}

double CnsTrace::WorldScale() const { return owner->worldSize; }

int CnsTrace::IsMemberActive(int i) const {
    const PtTrace* p = members[i];
    if (!p || !p->active) return 0;
    const uint8_t rule = memberFarRule[i];
    // The far state is read afresh on each call, so a member whose wantFar changes can start or
    // stop counting during the solve.
    return rule == kCnsEither || (rule == kCnsFar && p->wantFar) || (rule == kCnsNear && !p->wantFar);
}

void CnsTrace::FinishSetup() {
    for (int r : childRows)
        for (auto& c : owner->constraints)
            if (c->row == r) {
                children.push_back(c.get());
                break;
            }
    // Emptying the list keeps a second call from adding the same children twice.
    childRows.clear();
}

int CnsTrace::CheckActivation(int reuse) {
    validTrackerCount = 0;
    for (size_t i = 0; i < members.size(); ++i) validTrackerCount += IsMemberActive(static_cast<int>(i));
    activeChildren = 0;
    // Reads the children's flags as they stand now: a child that switches after this call is only
    // noticed at the parent's next check.
    for (const CnsTrace* c : children) activeChildren += c->active ? 1 : 0;
    const bool isShort = validTrackerCount < MinActiveTrackers() || activeChildren < MinActiveConstraints();
    if (active) {
        if (!isShort) return 0;
        active = 0;
        return 1;
    }
    // Only an inactive constraint gets here, so the estimate is made on the way in and never
    // overwrites the parameters of one already being solved.
    if (isShort || !MaybeActivate(reuse)) return 0;
    active = 1;
    return 1;
}

int CnsTrace::MaybeActivate(int reuse) {
    if (reuse && previouslySolved == resultType) return 1;
    return Activate();
}

void CnsTrace::SetupConstraint(Crank* crank) {
    // Cleared before the early return, so a constraint that has dropped out keeps no column from
    // an earlier layout. With 30 unknowns reserved so far, a kind of nine columns gets 30 to 38
    // and the next one starts at 39.
    firstColumn = -1;
    const int k = NColumns();
    if (!active || frozen || k <= 0) return;
    firstColumn = crank->reducedUnknowns;
    crank->reducedUnknowns += k;
}

void CnsTrace::Save() {
    for (int i = 0; i < kAdvCnsResultCount; ++i) savedResults[i] = results[i];
}

void CnsTrace::Restore() {
    for (int i = 0; i < kAdvCnsResultCount; ++i) results[i] = savedResults[i];
}

void CnsTrace::UpdateAdvConstraintFrom(const Matrix& step) {
    const int c = firstColumn;
    if (frozen || c < 0) return;
    const double s = WorldScale();
    switch (resultType) {
        case kAdvResultLine:
        case kAdvResultPlane:
            // The step may change a direction's length, so it is made unit again after the
            // addition; the position part is solved in units of the world size and needs the
            // factor S.
            results[0] = Normalized(Add(results[0], StepAt(step, c)));
            results[1] = Add(results[1], Scale(s, StepAt(step, c + 3)));
            break;
        case kAdvResultFarPlane: results[0] = Normalized(Add(results[0], StepAt(step, c))); break;
        case kAdvResultPoint: results[0] = Add(results[0], Scale(s, StepAt(step, c))); break;
        case kAdvResultSpacing:
            results[0] = Add(results[0], Scale(s, StepAt(step, c)));
            results[1] = Add(results[1], Scale(s, StepAt(step, c + 3)));
            break;
        case kAdvResultShape:
        case kAdvResultRound: {
            results[0] = Add(results[0], Scale(s, StepAt(step, c)));
            double turn[9];
            // Angles cannot simply be added: the three step values become a small turn of their
            // own, multiplied onto the current orientation. Positions and sizes advance by S, so
            // with S = 100 a radius step of 0.02 adds 2 world units.
            AdvCnsOrientation(StepAt(step, c + 3), turn);
            results[1] = TurnAngles(results[1], turn);
            results[2] = Add(results[2], Scale(s, StepAt(step, c + 6)));
            break;
        }
        case kAdvResultFarSpacing:
            results[0] = Normalized(Add(results[0], StepAt(step, c)));
            results[1] = Normalized(Add(results[1], StepAt(step, c + 3)));
            results[2] = Add(results[2], StepAt(step, c + 6));
            break;
        default: break;
    }
}

void CnsTrace::BackLoad(Phase* phase, const Transform& xf) {
    // Save and Restore bracket the transform so the solver keeps its own values. There is one
    // saved set, so this overwrites whatever an earlier Save held. Both calls are virtual and
    // include a derived kind's extra state.
    Save();
    const int code = active ? SolveCode() : 0;
    TransformAdvCns(1.0, xf);
    phase->SetAdvCnsIsSolved(row, code);
    for (int i = 0; i < kAdvCnsResultCount; ++i) phase->SetAdvCnsResult(row, i, results[i]);
    Restore();
}

void CnsTrace::TransformAdvCns(double s, const Transform& xf) {
    switch (resultType) {
        case kAdvResultLine:
            results[1] = Point(results[1], s, xf);
            results[0] = MapNoTrans(results[0], xf);
            break;
        case kAdvResultPlane: {
            // A plane is a unit normal and its distance from the origin in results[1].x. Both n
            // and p need the old normal, so they are computed before either result is replaced.
            // Normal (0, 0, 1) at distance 5, scale 2, no turn and translation (0, 0, 3) give p.z
            // = 13, the new distance.
            const Vector n = MapNoTrans(results[0], xf);
            const Vector p = Point(Scale(results[1].x, results[0]), s, xf);
            results[0] = n;
            results[1] = {vecops::Dot(n, p), 0, 0};
            break;
        }
        case kAdvResultFarPlane: results[0] = MapNoTrans(results[0], xf); break;
        case kAdvResultPoint: results[0] = Point(results[0], s, xf); break;
        case kAdvResultSpacing:
            // The spacing is a difference of positions: it is scaled and turned but must not pick
            // up the translation.
            results[0] = MapNoTrans(Scale(s, results[0]), xf);
            results[1] = Point(results[1], s, xf);
            break;
        case kAdvResultShape:
        case kAdvResultRound: {
            results[0] = Point(results[0], s, xf);
            const double r[9] = {xf.r[0][0], xf.r[0][1], xf.r[0][2], xf.r[1][0], xf.r[1][1],
                                 xf.r[1][2], xf.r[2][0], xf.r[2][1], xf.r[2][2]};
            results[1] = TurnAngles(results[1], r);
            results[2] = Scale(s, results[2]);
            // For a cylinder this is the stretch along the axis, measured from the axis point, so
            // only the scale affects it.
            if (resultType == kAdvResultRound) results[3] = Scale(s, results[3]);
            break;
        }
        case kAdvResultFarSpacing:
            results[0] = MapNoTrans(results[0], xf);
            results[1] = MapNoTrans(results[1], xf);
            break;
        default: break;
    }
}

int CnsTrace::HasCustomNormal() { return resultType == kAdvResultShape || resultType == kAdvResultRound ? 1 : 0; }

void CnsTrace::CustomNormal(int& column, Vector& direction, Matrix3x3& d, int axis) {
    for (double& v : d.store) v = 0;
    if (HasCustomNormal()) {
        // The orientation columns follow the three position columns. Without the test, -1 would
        // become 2, a column that belongs to some other unknown.
        column = firstColumn < 0 ? -1 : firstColumn + 3;
        double m[9];
        AdvCnsOrientation(results[1], m);
        // An axis outside 0 to 2 offers no direction, as the scene's accessor does.
        direction = axis >= 0 && axis <= 2 ? Vector{m[3 * axis], m[3 * axis + 1], m[3 * axis + 2]} : Vector{0, 0, 0};
        const Vector& v = direction;
        // Read by rows, this matrix times a small turn t gives t × v, the change of the direction.
        // For v = (0, 0, 1) a turn of 0.01 about x changes it by (0, -0.01, 0).
        const double rows[9] = {0, v.z, -v.y, -v.z, 0, v.x, v.y, -v.x, 0};
        for (int i = 0; i < 9; ++i) d.store[i] = rows[i];
        return;
    }
    column = firstColumn;
    direction = results[0];
    // Here the columns add straight onto results[0], so the derivative is the identity.
    d.store[0] = d.store[4] = d.store[8] = 1;
}
