/*
 * Finds the point where a constraint's child lines, planes and points come closest to meeting, and
 * ties it to them during the solve. CheckActivation counts the geometry of the active children to
 * switch the constraint on or off, Activate computes a starting X by linear least squares, and
 * ApplyAdvConstraints couples X to the children's own unknowns. X is held in world units and only
 * the solver rows are scaled. BackLoad hands X to the named output tracker, while IsSetupOK
 * applies the same counting to the children's kinds instead of their solved state.
 */
#include "Mave/Main/AdvConstraints/IntersectsPtTrace.h"

#include <memory>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/AdvConstraints/CompoundCns.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/solver/Phase.h"

namespace {

// Field numbers for the object and tracker reads and writes below, then a bit tested in
// trackerAppearance and two colour indexes looked up in the preferences.
constexpr int kObjectTrackers = 8;
constexpr int kTrackerName = 0;
constexpr int kTrackerLock = 14;
constexpr int kTrackerColour = 32;
constexpr int kTrackerSecondColour = 39;
constexpr int kSecondColourFlag = 0x100;
constexpr int kCurrentCnsColour = 78;
constexpr int kCurrentCnsColourVariant = 79;
constexpr double kRelativeTolerance = -1e-6;

bool IsLine(int type) { return type == kAdvResultLine || type == kAdvResultSpacing; }

// The rows of one child in A·X = b from row k on; the number of rows.
int StackChild(const CnsTrace& c, Matrix& A, Matrix& b, int k) {
    const Vector* r = c.results;
    // A line gives the projection I − u·uᵀ, which removes the part along u, so A·X = b asks only
    // that X and the line's point r[1] agree across the line. For u = (0, 0, 1) the rows are (1,
    // 0, 0), (0, 1, 0) and (0, 0, 0): x and y are fixed and z stays free. The formula needs a unit
    // u, hence the normalising.
    if (IsLine(c.resultType)) {
        const Vector u = vecops::Normalized(r[0]);
        const double m[3][3] = {{1 - u.x * u.x, -u.x * u.y, -u.x * u.z},
                                {-u.y * u.x, 1 - u.y * u.y, -u.y * u.z},
                                {-u.z * u.x, -u.z * u.y, 1 - u.z * u.z}};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) A.data[3 * (k + i) + j] = m[i][j];
            b.data[k + i] = m[i][0] * r[1].x + m[i][1] * r[1].y + m[i][2] * r[1].z;
        }
        return 3;
    }
    if (c.resultType == kAdvResultPlane) {
        A.data[3 * k] = r[0].x, A.data[3 * k + 1] = r[0].y, A.data[3 * k + 2] = r[0].z;
        b.data[k] = r[1].x;
        return 1;
    }
    if (c.resultType == kAdvResultPoint) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) A.data[3 * (k + i) + j] = i == j ? 1 : 0;
            b.data[k + i] = vecops::At(r[0], i);
        }
        return 3;
    }
    return 0;
}

}  // namespace

bool IntersectGeometry::Add(int type) {
    if (IsLine(type))
        ++lines;
    else if (type == kAdvResultPlane)
        ++planes;
    else if (type == kAdvResultPoint)
        ++points;
    else
        return false;
    return true;
}

// Counts alone decide here and directions are not looked at, so two parallel lines also pass.
// Activate therefore keeps its own failure result.
bool IntersectGeometry::Sufficient() const {
    return points >= 1 || lines >= 2 || (lines >= 1 && planes >= 1) || planes >= 3;
}

bool SquaredMiss(int type, const Vector& r0, const Vector& r1, const Vector& X, double& squared) {
    if (IsLine(type)) {
        // Subtracting the part of e along u leaves the perpendicular offset. For a line along z
        // through the origin and X = (3, 4, 5), across is (3, 4, 0) and squared is 25.
        const Vector u = vecops::Normalized(r0), e = vecops::Sub(X, r1);
        const Vector across = vecops::Sub(e, vecops::Scale(vecops::Dot(e, u), u));
        squared = vecops::Dot(across, across);
    } else if (type == kAdvResultPlane) {
        // This is a true distance only while r0 has unit length, as it is not normalised here.
        const double d = vecops::Dot(r0, X) - r1.x;
        squared = d * d;
    } else if (type == kAdvResultPoint) {
        const Vector d = vecops::Sub(X, r0);
        squared = vecops::Dot(d, d);
    } else {
        return false;
    }
    return true;
}

int IntersectsPtTrace::CheckActivation(int reuse) {
    IntersectGeometry g;
    int taking = 0;
    for (const CnsTrace* c : children) {
        if (!TakesPart(c)) continue;
        // Leaving here changes neither active nor activeChildren, so one active child of an
        // unsupported type freezes the state.
        if (!g.Add(c->resultType)) return 0;
        ++taking;
    }
    activeChildren = taking;
    const bool sufficient = g.Sufficient();
    // Switching off needs only the lost geometry, while switching on also needs MaybeActivate to
    // agree. The return value 1 reports a change of state, not that the constraint is active.
    if (active && !sufficient) {
        active = 0;
        return 1;
    }
    if (active || !sufficient || !MaybeActivate(reuse)) return 0;
    active = 1;
    return 1;
}

int IntersectsPtTrace::Activate() {
    // This count sizes A and b, so it must match what StackChild writes: three rows for a line,
    // spacing or point and one for a plane. A line and a plane make four rows.
    int rows = 0;
    for (const CnsTrace* c : children)
        if (TakesPart(c)) rows += IsLine(c->resultType) || c->resultType == kAdvResultPoint ? 3 : 1;
    if (rows == 0) return 0;
    Matrix A, b, x;
    A.SetSize(rows, 3);
    b.SetSize(rows, 1);
    x.SetSize(3, 1);
    int k = 0;
    for (const CnsTrace* c : children)
        if (TakesPart(c)) k += StackChild(*c, A, b, k);
    // Three planes x = 1, y = 2 and z = 3 stack to the identity with b = (1, 2, 3), giving X = (1,
    // 2, 3). A negative return leaves results[0] as it was.
    if (A.Axb(x, b, kRelativeTolerance, nullptr) < 0) return 0;
    results[0] = {x.data[0], x.data[1], x.data[2]};
    return 1;
}

void IntersectsPtTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    if (children.empty()) return;
    // The weight is shared over all children, active or not, so a child's rows keep their weight
    // when another drops out: weight 6 with three children gives 2 each even if one is inactive.
    const double w = weight / static_cast<double>(children.size()), s = 1 / WorldScale();
    const Vector X = vecops::Scale(s, results[0]);
    const int f = firstColumn;
    for (const CnsTrace* c : children) {
        if (!TakesPart(c)) continue;
        // A child without columns is passed as -1 for both of its vectors; adding 3 to -1 would
        // name column 2, which belongs to something else.
        const int c0 = c->firstColumn < 0 ? -1 : c->firstColumn, c3 = c0 < 0 ? -1 : c0 + 3;
        const Vector* r = c->results;
        if (c->resultType == kAdvResultPlane) {
            AdvCns1Eqn e(crank, w, err, wt);
            e.Dot(1, X, f, r[0], c0);
            // The constant x axis picks the plane offset from r[1]. Its y and z take no part.
            e.Dot(-1, {1, 0, 0}, -1, vecops::Scale(s, r[1]), c3);
            e.HandOff();
            continue;
        }
        AdvCns3Eqn e(crank, w, err, wt);
        // A line's r[0] goes in unscaled as a pure direction, but a spacing's r[0] is scaled by s
        // like a position because it carries a length.
        if (c->resultType == kAdvResultLine)
            e.PtOnLine(X, f, r[0], c0, vecops::Scale(s, r[1]), c3);
        else if (c->resultType == kAdvResultSpacing)
            e.PtOnSpacing(X, f, vecops::Scale(s, r[0]), c0, vecops::Scale(s, r[1]), c3);
        else if (c->resultType == kAdvResultPoint)
            e.Equal(X, f, -1, vecops::Scale(s, r[0]), c0);
        else
            continue;
        e.HandOff();
    }
}

void IntersectsPtTrace::HumanError(RString& text) {
    SquareSum sum;
    double squared = 0;
    for (const CnsTrace* c : children)
        if (TakesPart(c) && SquaredMiss(c->resultType, c->results[0], c->results[1], results[0], squared))
            sum.Add(squared);
    text.SPrintf("%.3lf %s", sum.RootMean(), "wcu");
}

void IntersectsPtTrace::BackLoad(Phase* phase, const Transform& xf) {
    CnsTrace::BackLoad(phase, xf);
    // A point never solved is no position for a tracker.
    if (!active && previouslySolved != resultType) return;
    QvoI& app = *phase->owner;
    RString output;
    app.GetRS(output, kAdvCnsRoot, row, kAdvCnsOutputName);
    if (output.Length() == 0) return;
    const TkInt t = OutputTracker(app, output);
    // X goes through the same xf that was given to the base write-back.
    if (t >= 0) phase->SetTrackerSolvePos(t, vecops::Map(results[0], xf), 1);
}

TkInt IntersectsPtTrace::OutputTracker(QvoI& app, const RString& output) const {
    const Pint obj = app.GetAdvCnsObj(row);
    if (obj < 0) return -1;
    const int n = app.GetCount(kAdvCnsObjectRoot, obj, kObjectTrackers);
    RString name;
    // The name lookup comes first, so later solves reuse the tracker made by an earlier one; the
    // first match in the object's list wins.
    for (int j = 0; j < n; ++j) {
        const TkInt t = app.GetI(kAdvCnsObjectRoot, obj, kObjectTrackers, j);
        app.GetRS(name, kAdvCnsTrackerRoot, t, kTrackerName);
        if (name.Cmp(output.Text()) == 0) return t;
    }
    TrackerAccess& trackers = app.GetTrackerAccess();
    const TkInt t = trackers.NewTracker(obj);
    if (t < 0) return -1;
    // The new tracker must carry the output name, or the next lookup would miss it and make
    // another.
    SetText(&app, output.Text(), kAdvCnsTrackerRoot, t, kTrackerName);
    int colour = app.GetI(kAdvCnsRoot, row, kAdvCnsColour);
    // When this row is the current constraint, a preference colour replaces the row's own colour.
    if (app.currentAdvCns == row && prefs)
        colour = prefs->GetI(0, app.colourVariant == 0 ? kCurrentCnsColourVariant : kCurrentCnsColour);
    const int field = app.trackerAppearance & kSecondColourFlag ? kTrackerSecondColour : kTrackerColour;
    SetInt(&app, colour, kAdvCnsTrackerRoot, t, field);
    SetInt(&app, 1, kAdvCnsTrackerRoot, t, kTrackerLock);
    // The list is announced and reloaded only after the name, colour and lock fields are written,
    // so the reload finds them in place.
    trackers.ChangedTrackerList();
    trackers.ReloadTrackers();
    return t;
}

std::unique_ptr<CnsTrace> IntersectsPtDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<IntersectsPtTrace>(phase, owner, row);
}

int IntersectsPtDesc::IsSetupOK(Phase* phase, int row, RString& messages) const {
    const QvoI& scene = *phase->owner;
    RString name, child, kindName;
    scene.GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    if (scene.GetCount(kAdvCnsRoot, row, kAdvCnsMembers) > 0) {
        messages.SPrintfMore("%s: Should not be any trackers on this constraint. ", name.Text());
        return 0;
    }
    // The kinds' declared result types are counted, so the check needs no solved children.
    // Checking stops at the first bad child, and messages are appended to the text already there.
    IntersectGeometry g;
    const int m = scene.GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    for (int j = 0; j < m; ++j) {
        const int c = scene.GetAdvCnsChild(row, j);
        if (c < 0) {
            messages.SPrintfMore("%s: Child constraint %d names no constraint, change or remove it. ", name.Text(),
                                 j + 1);
            return 0;
        }
        scene.GetRS(child, kAdvCnsRoot, c, kAdvCnsName);
        scene.GetRS(kindName, kAdvCnsRoot, c, kAdvCnsKind);
        const AdvCnsDescription* description = FindAdvCnsDescription(kindName.Text(), AdvCnsRegistry());
        if (!description || !g.Add(description->ResultType())) {
            messages.SPrintfMore("%s: Child constraint %s has the wrong type. ", name.Text(), child.Text());
            return 0;
        }
    }
    // One line with one plane passes, while two planes alone fail because they leave a whole line
    // of candidates.
    if (!g.Sufficient()) {
        messages.SPrintfMore("%s: %s", name.Text(),
                             "Child constraints' geometry insufficient to specify a point, need at least 1 point, 2 "
                             "lines, 1 line and 1 plane, or three planes. ");
        return 0;
    }
    return 1;
}

void IntersectsPtDesc::PerChildError(QvoI* app, int row, int, RString& text) const {
    // Stored results are used here instead of a live trace, so a row whose stored code is not a
    // point has no X to measure from.
    if (app->GetI(kAdvCnsRoot, row, kAdvCnsSolveCode) != kAdvResultPoint) return;
    Vector X{0, 0, 0}, r0{0, 0, 0}, r1{0, 0, 0};
    ReadDatum(app, kAdvCnsRoot, row, kAdvCnsResult0, &X, sizeof X);
    SquareSum sum;
    double squared = 0;
    const int m = app->GetCount(kAdvCnsRoot, row, kAdvCnsChildren);
    for (int i = 0; i < m; ++i) {
        const int c = app->GetAdvCnsChild(row, i);
        if (c < 0) continue;
        ReadDatum(app, kAdvCnsRoot, c, kAdvCnsResult0, &r0, sizeof r0);
        ReadDatum(app, kAdvCnsRoot, c, kAdvCnsResult0 + 1, &r1, sizeof r1);
        // Children whose stored code offers no distance are left out of the mean, and with none
        // counted the text stays unchanged.
        if (SquaredMiss(app->GetI(kAdvCnsRoot, c, kAdvCnsSolveCode), r0, r1, X, squared)) sum.Add(squared);
    }
    if (sum.count > 0) text.SPrintfMore("%.3lf %s", sum.RootMean(), "wcu");
}
