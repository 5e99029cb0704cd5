/*
 * Lets compound constraints compare the directions of their children, both as solver rows and as
 * readable angles. In the solve, ChildDirection and ChildScale turn a child's current parameters
 * into a direction, its derivative and a factor, which AddDirectionRow feeds to an equation. For
 * texts, DirectionAngle and SquareSum produce angles and their root mean square, and
 * StoredDirection takes directions from the scene's stored results instead of from traces.
 */
#include "Mave/Main/AdvConstraints/CompoundCns.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kRightAngle = 1.5707963267948966;

bool OffersDirection(int code) {
    return code == kAdvResultLine || code == kAdvResultPlane || code == kAdvResultSpacing;
}

}  // namespace

size_t FirstActiveChild(const std::vector<CnsTrace*>& children) {
    size_t i = 0;
    while (i < children.size() && !children[i]->active) ++i;
    return i;
}

void ChildDirection(CnsTrace& child, CnsNormal& n) {
    child.CustomNormal(n.column, n.direction, n.derivative, 2);
    n.custom = child.HasCustomNormal() != 0;
    if (!n.custom && child.resultType == kAdvResultSpacing) {
        const double s = child.WorldScale();
        // A spacing step is multiplied by the world size when applied, so the identity derivative
        // becomes S on the diagonal, 50 for S = 50.
        for (double& v : n.derivative.store) v *= s;
        n.custom = true;
    }
}

Vector ChildVector(CnsTrace& child) {
    CnsNormal n;
    ChildDirection(child, n);
    return n.direction;
}

double ChildScale(const CnsTrace& child) {
    return child.resultType == kAdvResultSpacing ? 1 / vecops::Length(child.results[0]) : 1;
}

bool IsPlaneChild(const CnsTrace& child) { return child.resultType == kAdvResultPlane; }

void AddDirectionRow(Crank* crank, double w, double* err, double* wt, CnsTrace& R, CnsTrace& C, bool keepEqual) {
    CnsNormal a, b;
    ChildDirection(R, a);
    ChildDirection(C, b);
    const double sR = ChildScale(R), sC = ChildScale(C);
    if (keepEqual) {
        AdvCns3Eqn e(crank, w, err, wt);
        e.KeepEqual(sR, a, sC, b);
        e.HandOff();
    } else {
        AdvCns1Eqn e(crank, w, err, wt);
        // The two scales multiply the dot product, so spacings of length 4 and 5 enter with 0.25 ·
        // 0.2 = 0.05 and the row measures a cosine.
        e.KeepPerp(sR * sC, a, b);
        e.HandOff();
    }
}

double DirectionAngle(const Vector& a, const Vector& b, bool offByRight) {
    const Vector ua = vecops::Normalized(a), ub = vecops::Normalized(b);
    // The arctangent of sine and cosine stays accurate near 0 and 180 degrees, where an arccosine
    // loses digits. The angle lies in 0 to pi, so offByRight gives a signed deviation.
    const double angle = std::atan2(vecops::Length(vecops::Cross(ua, ub)), vecops::Dot(ua, ub));
    return offByRight ? angle - kRightAngle : angle;
}

double SquareSum::RootMean() const {
    return count > 0 ? std::sqrt(squares / count) : std::numeric_limits<double>::quiet_NaN();
}

double SquareSum::Degrees() const { return RootMean() * kDegrees; }

bool StoredDirection(QvoI* app, int row, int axis, Vector& unit, bool& plane) {
    const int code = app->GetI(kAdvCnsRoot, row, kAdvCnsSolveCode);
    // On false, unit and plane are left as the caller had them.
    if (!OffersDirection(code)) return false;
    unit = vecops::Normalized(app->GetAdvCnsNormal(row, axis));
    plane = code == kAdvResultPlane;
    return true;
}

void AppendAngleText(const SquareSum& sum, RString& text) {
    if (sum.count > 0) text.SPrintfMore("%.3lf %s", sum.Degrees(), "degrees");
}
