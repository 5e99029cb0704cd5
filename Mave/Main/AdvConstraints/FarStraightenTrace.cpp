/*
 * Keeps far members' directions in one plane through the origin by solving for the plane's normal.
 * Activate fits a starting normal, ApplyAdvConstraints drives each active direction's dot product
 * with it to zero, and the two error texts report that same product as an angle.
 */
#include "Mave/Main/AdvConstraints/FarStraightenTrace.h"

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CnsSceneReads.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

namespace {

using vecops::Dot;
using vecops::Normalized;

constexpr double kDegrees = 57.29577951308232;

}  // namespace

int FarStraightenTrace::Activate() {
    if (members.empty()) return 0;
    const std::vector<Vector> points = ActivePositions(*this);
    if (points.size() < 2) return 0;
    Vector n;
    // The fit is taken about the origin, not the points' mean, because the plane has to pass
    // through the origin.
    if (!FitAxis(points, {0, 0, 0}, false, n)) return 0;
    results[0] = n;
    return 1;
}

void FarStraightenTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const Vector& n = results[0];
    const int c = firstColumn;
    const double w = MemberWeight(*this);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const PtTrace& p = *members[i];
        AdvCns1Eqn e(crank, w, err, wt);
        e.Dot(1, Normalized(p.cur), MemberColumn(p), n, c);
        e.HandOff();
    }
    if (frozen) return;
    AdvCns1Eqn norm(crank, weight, err, wt);
    // Without this row the member rows could be met by shrinking n towards zero, which makes every
    // dot product vanish.
    norm.Norm(n, c);
    norm.HandOff();
}

void FarStraightenTrace::HumanError(RString& text) {
    double sum = 0;
    int count = 0;
    for (const Vector& p : ActivePositions(*this)) {
        // The dot product with the unit normal is the sine of the angle off the plane: 0.1 reads
        // as about 5.71 degrees.
        const double sine = Dot(Normalized(p), results[0]);
        sum += sine * sine;
        ++count;
    }
    const double q = count > 0 ? sum / count : std::nan("");
    text.SPrintf("%.4lf %s", std::atan(std::sqrt(q)) * kDegrees, "deg");
}

std::unique_ptr<CnsTrace> FarStraightenDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<FarStraightenTrace>(phase, owner, row);
}

void FarStraightenDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    Vector p;
    if (!SolvedTrackerPoint(app, tracker, p)) return;
    const double sine = Dot(Normalized(p), StoredResult(app, row, 0));
    // The sign only tells which side of the plane the direction lies on, so it is dropped.
    text.SPrintfMore("%.4lf %s", std::atan(std::fabs(sine)) * kDegrees, "deg");
}
