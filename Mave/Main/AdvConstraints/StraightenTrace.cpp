/*
 * Fits a straight line to the active members and solves its direction and base point along with
 * them. The estimate starts the line; each pass of rows first settles which member anchors the
 * base point, then adds the member rows and the two that fix the line's spare freedoms. The anchor
 * is remembered between passes and is saved and restored with the base state. Error texts measure
 * distance from the same two vectors, live or stored.
 */
#include "Mave/Main/AdvConstraints/StraightenTrace.h"

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CnsSceneReads.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/prefs/AnaLytics.h"
#include "Mave/Main/solver/PtTrace.h"

namespace {

using vecops::Dot;

// A missing column must stay missing: plain addition would turn -1 with k = 3 into column 2, which
// belongs to some other unknown.
int Offset(int c, int k) { return c < 0 ? -1 : c + k; }

// The squared distance of p from the line through p0 along the unit d.
double SquaredOffset(const Vector& p, const Vector& p0, const Vector& d) {
    const Vector e = p - p0;
    // Removing the part of e along d leaves the perpendicular offset, which holds just for a unit
    // d. With p0 at the origin, d = (1,0,0) and p = (3,4,0), the offset is (0,4,0) and the result
    // 16.
    const Vector off = e - Dot(e, d) * d;
    return Dot(off, off);
}

}  // namespace

int StraightenTrace::Activate() {
    // Dropping the old anchor forces a new choice on the first pass of rows, since the line is
    // about to change.
    zeroPtIdx = -1;
    if (members.empty()) return 0;
    const std::vector<Vector> points = ActivePositions(*this);
    if (points.size() < 2) return 0;
    const Vector m = Centroid(points);
    // Coincident members give no direction; a line without one would only pull them to one point.
    if (AtOnePoint(points)) return 0;
    Vector d{0, 0, 0};
    if (points.size() == 2)
        d = vecops::Normalized(points[1] - m);
    else if (!FitAxis(points, m, true, d))
        return 0;
    results[0] = d;
    // This slides the centroid along the line to the point nearest the origin: m = (5,2,0) with d
    // = (1,0,0) gives (0,2,0).
    results[1] = m - Dot(m, d) * d;
    return 1;
}

Lytic StraightenZPfailRecord(const StraightenTrace& c, int activeCount) {
    Lytic record;
    record.Add("ntrk", static_cast<int>(c.members.size()));
    record.Add("vc", activeCount);
    record.Add("active", c.active);
    record.Add("usableTrackerCount", c.usableTrackerCount);
    record.Add("validTrackerCount", c.validTrackerCount);
    record.Add("previouslySolved", c.previouslySolved);
    record.Add("zeroPtIdx", c.zeroPtIdx);
    record.Add("zeroValidCount", c.zeroValidCount);
    record.Add("save_zeroPtIdx", c.save_zeroPtIdx);
    record.Add("save_zeroValidCount", c.save_zeroValidCount);
    return record;
}

void StraightenTrace::UpdateZeroTracker() {
    // Keeping the anchor while the valid count is unchanged stops it from switching between
    // members as their points move during the solve.
    const bool kept = zeroPtIdx >= 0 && zeroValidCount == validTrackerCount && IsMemberActive(zeroPtIdx);
    if (kept) return;
    const std::vector<Vector> points = ActivePositions(*this);
    const int j = static_cast<int>(points.size());
    // The record is taken before the index changes, so it shows the anchor that was lost. A single
    // active member is recorded too but still goes on to become the anchor.
    if (j <= 1) analytics.AddRecord("StraightenZPfail", StraightenZPfailRecord(*this, j), nullptr);
    // With no active member there is nothing to pin P0 to: no zero tracker until one is back.
    if (j == 0) {
        zeroPtIdx = -1;
        return;
    }
    const Vector m = Centroid(points);
    double best = 1e30;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const Vector e = members[i]->cur - m;
        const double dist = std::sqrt(Dot(e, e));
        // The strict comparison gives a tie to the earlier member.
        if (dist < best) {
            best = dist;
            zeroPtIdx = static_cast<int>(i);
        }
    }
    const Vector& d = results[0];
    // The base point moves along d alone, so the line itself is unchanged. With d = (1,0,0), P0 =
    // (0,2,0) and an anchor at (5,3,0), the step is 5 and P0 becomes (5,2,0).
    results[1] = results[1] + Dot(d, members[zeroPtIdx]->cur - results[1]) * d;
    zeroValidCount = validTrackerCount;
}

void StraightenTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    // This must run before p0 is computed, because it can move results[1].
    UpdateZeroTracker();
    const Vector& d = results[0];
    const double s = 1 / WorldScale();
    const Vector p0 = s * results[1];
    const int c = firstColumn;
    const double w = MemberWeight(*this);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const PtTrace& p = *members[i];
        AdvCns3Eqn e(crank, w, err, wt);
        e.PtOnLine(s * p.cur, MemberColumn(p), d, c, p0, Offset(c, 3));
        e.HandOff();
    }
    // A line has four degrees of freedom but six columns here. The two rows below settle the rest,
    // the length of d and the sliding of P0 along the line; a frozen line needs neither.
    if (frozen) return;
    AdvCns1Eqn norm(crank, weight, err, wt);
    norm.Norm(d, c);
    norm.HandOff();
    if (zeroPtIdx < 0) return;
    const PtTrace& z = *members[zeroPtIdx];
    AdvCns1Eqn pin(crank, 1, err, wt);
    pin.EvenAlongLine(s * z.cur, MemberColumn(z), p0, Offset(c, 3), d, c);
    pin.HandOff();
}

void StraightenTrace::HumanError(RString& text) {
    double sum = 0;
    int n = 0;
    for (const Vector& p : ActivePositions(*this)) {
        sum += SquaredOffset(p, results[1], results[0]);
        ++n;
    }
    text.SPrintf("%lg %s", n > 0 ? std::sqrt(sum / n) : std::nan(""), "wcu");
}

void StraightenTrace::Save() {
    CnsTrace::Save();
    // The index and the count it was chosen under travel together, since UpdateZeroTracker trusts
    // the index just while the count still matches.
    save_zeroPtIdx = zeroPtIdx;
    save_zeroValidCount = zeroValidCount;
}

void StraightenTrace::Restore() {
    CnsTrace::Restore();
    zeroPtIdx = save_zeroPtIdx;
    zeroValidCount = save_zeroValidCount;
}

std::unique_ptr<CnsTrace> StraightenDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<StraightenTrace>(phase, owner, row);
}

void StraightenDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    Vector p;
    if (!SolvedTrackerPoint(app, tracker, p)) return;
    // Result 1 is the point on the line and result 0 its direction, the order in which
    // SquaredOffset takes them.
    const double off = std::sqrt(SquaredOffset(p, StoredResult(app, row, 1), StoredResult(app, row, 0)));
    text.SPrintfMore("%lg %s", off, "wcu");
}
