/*
 * Fits a plane to the positions of a constraint's active trackers and gives the solver the rows
 * that refine it. Activate takes a starting normal and offset from the points' centroid and
 * least-squares fit; ApplyAdvConstraints builds rows from those results, and HumanError measures
 * against them. The results stay in world units, and only the rows are scaled by 1 / WorldScale().
 * The descriptor's methods create the trace and report one tracker's signed distance from the
 * stored results.
 */
#include "Mave/Main/AdvConstraints/FlattenPlaneTrace.h"

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CnsSceneReads.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

namespace {

using vecops::Dot;
using vecops::UnitAxis;

}  // namespace

int FlattenPlaneTrace::Activate() {
    if (members.empty()) return 0;
    const std::vector<Vector> points = ActivePositions(*this);
    if (points.size() < 3) return 0;
    const Vector m = Centroid(points);
    Vector n;
    if (!FitAxis(points, m, false, n)) return 0;
    results[0] = n;
    // The plane passes through the centroid, so d = n·m: n = (0, 0, 1) and m = (4, 5, 2) give d =
    // 2.
    results[1] = {Dot(n, m), 0, 0};
    return 1;
}

void FlattenPlaneTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const double s = 1 / WorldScale();
    const Vector& n = results[0];
    const Vector r1 = s * results[1];
    const int c = firstColumn;
    const int offsetColumn = c < 0 ? -1 : c + 3;
    const double w = MemberWeight(*this);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const PtTrace& p = *members[i];
        AdvCns1Eqn e(crank, w, err, wt);
        e.Dot(1, s * p.cur, MemberColumn(p), n, c);
        // The constant axis (column -1) picks d out of r1, so the row reads n·X/S − d/S.
        e.Dot(-1, UnitAxis(0), -1, r1, offsetColumn);
        e.HandOff();
    }
    if (frozen) return;
    // Without this row, shrinking n and d together towards 0 would satisfy every member row.
    AdvCns1Eqn norm(crank, weight, err, wt);
    norm.Norm(n, c);
    norm.HandOff();
    for (int k : {1, 2}) {
        AdvCns1Eqn spare(crank, 1, err, wt);
        spare.Dot(1, UnitAxis(k), -1, r1, offsetColumn);
        spare.HandOff();
    }
}

void FlattenPlaneTrace::HumanError(RString& text) {
    double sum = 0;
    int count = 0;
    for (const Vector& p : ActivePositions(*this)) {
        const double off = Dot(results[0], p) - results[1].x;
        sum += off * off;
        ++count;
    }
    text.SPrintf("%lg %s", count > 0 ? std::sqrt(sum / count) : std::nan(""), "wcu");
}

std::unique_ptr<CnsTrace> FlattenPlaneDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<FlattenPlaneTrace>(phase, owner, row);
}

void FlattenPlaneDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    Vector p;
    if (!SolvedTrackerPoint(app, tracker, p)) return;
    text.SPrintfMore("%lg %s", Dot(StoredResult(app, row, 0), p) - StoredResult(app, row, 1).x, "wcu");
}
