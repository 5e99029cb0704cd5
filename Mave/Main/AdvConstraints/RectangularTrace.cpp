/*
 * Fits a flat rectangle to four trackers and solves its centre, angles and side lengths together
 * with their points. The starting estimate fills the three result vectors, whose nine columns the
 * constraint rows then refine, and write-back passes the same vectors to the plane mesh. Corner
 * order ties everything together: member j belongs to unit corner j in the estimate, the rows and
 * both error texts.
 */
#include "Mave/Main/AdvConstraints/RectangularTrace.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

using namespace vecops;

namespace {

constexpr AdvCnsMeshKind kPlane{"Plane", 2, "Plane"};
constexpr double kDegrees = 57.29577951308232;

double Ratio(double a, double b) {
    const double r = a / b;
    // Inverting values below 1 makes the order of the two sides irrelevant: 4 against 5 gives 0.8
    // and then 1.25, as does 5 against 4.
    return r < 1 ? 1 / r : r;
}

}  // namespace

int RectangularTrace::Activate() {
    if (members.empty()) return 0;
    std::vector<Vector> p;
    for (size_t i = 0; i < members.size(); ++i)
        if (IsMemberActive(static_cast<int>(i))) p.push_back(members[i]->cur);
    if (p.size() != 4) return 0;
    if (!MembersSpanPlane(*this)) return RefuseEstimate(kMembersOffPlane);
    const Vector c = Scale(0.25, Add(Add(p[0], p[1]), Add(p[2], p[3])));
    Vector n;
    if (!BestPlaneNormal(p, c, n)) return 0;
    // Opposite sides are averaged, so sides of 4 and 6 start the rectangle at 5. The points must
    // run round the perimeter, or these differences would be diagonals.
    const double sx = (Length(Sub(p[1], p[0])) + Length(Sub(p[2], p[3]))) / 2;
    const double sy = (Length(Sub(p[2], p[1])) + Length(Sub(p[3], p[0]))) / 2;
    // Written as a negated test so that a not-a-number length is refused along with a zero one.
    if (!(sx > 0 && sy > 0)) return RefuseEstimate(kEstimateWithoutSize);
    const Vector u = UnitOrZero(Add(Sub(p[1], p[0]), Sub(p[2], p[3])));
    // A fitted normal can point either way, so it is flipped when Cross(n, u) runs against the
    // sides from corner 0 to 3 and 1 to 2. For corners (0,0,0), (2,0,0), (2,1,0), (0,1,0) and n =
    // (0,0,-1), the cross product is (0,-1,0), the dot product is -2, and n becomes (0,0,1).
    // Without this, corners 0 and 1 would change places with 3 and 2.
    if (Dot(Cross(n, u), Add(Sub(p[3], p[0]), Sub(p[2], p[1]))) < 0) n = Scale(-1.0, n);
    results[0] = c;
    results[1] = ShapeAngles(u, Cross(n, u), n);
    results[2] = {sx, sy, 0};
    return 1;
}

void RectangularTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    static constexpr int kCorners[4] = {0, 1, 2, 3};
    ShapeCornerRows(*this, kCorners, 4, crank, err, wt);
    if (frozen) return;
    AdvCns1Eqn hold(crank, 1.0, err, wt);
    // This row holds the third size component at the zero set by Activate, which keeps the
    // rectangle flat. Its column is the third result's, six past the first, and a negative
    // firstColumn must stay -1 instead of becoming a real column number.
    hold.Dot(1, UnitAxis(2), -1, Scale(1.0 / WorldScale(), results[2]),
             firstColumn < 0 ? -1 : firstColumn + 6);
    hold.HandOff();
}

void RectangularTrace::HumanError(RString& text) {
    const double nan = std::nan("");
    Vector p[4];
    for (int j = 0; j < 4; ++j)
        p[j] = j < static_cast<int>(members.size()) && members[j] ? members[j]->cur : Vector{nan, nan, nan};
    double e2 = 0, cos2 = 0;
    for (int j = 0; j < 4; ++j) {
        const Vector q = ShapePoint(results[0], results[1], results[2], UnitCorner(j));
        e2 += Dot(Sub(p[j], q), Sub(p[j], q));
        // The cosine between the sides to the next and previous corners is zero at a right angle.
        // Near that, cosine times kDegrees approximates the miss in degrees: 89 degrees gives
        // 0.01745, or about 1. Adding 3 instead of subtracting 1 keeps the index from going
        // negative.
        const double c = Dot(UnitOrZero(Sub(p[(j + 1) % 4], p[j])), UnitOrZero(Sub(p[(j + 3) % 4], p[j])));
        cos2 += c * c;
    }
    // Equal diagonals read 0; lengths of 5.05 and 5 read 1 percent. The sign tells which diagonal
    // is longer.
    const double diag = (Length(Sub(p[0], p[2])) / Length(Sub(p[1], p[3])) - 1) * 100;
    const double rho1 = Ratio(Length(Sub(p[1], p[0])), Length(Sub(p[2], p[3])));
    const double rho2 = Ratio(Length(Sub(p[3], p[0])), Length(Sub(p[2], p[1])));
    text.SPrintf("%s: %.4lg wcu. (%.4lf deg; %s: %.3lf%%, %s: %.3lf%%)", "RMS", TextNumber(std::sqrt(e2 / 4)),
                 TextNumber(kDegrees * std::sqrt(cos2 / 4)), "Diag", TextNumber(diag), "Trap",
                 TextNumber((std::max(rho1, rho2) - 1) * 100));
}

void RectangularTrace::BackLoad(Phase* phase, const Transform& xf) {
    CnsTrace::BackLoad(phase, xf);
    BackLoadCnsMesh(phase, row, kPlane, results[0], results[1], {results[2].x, results[2].y, 5}, xf);
}

std::unique_ptr<CnsTrace> RectangularDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<RectangularTrace>(phase, owner, row);
}

void RectangularDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    Vector x;
    if (!SolvedTrackerPoint(*app, tracker, x)) return;
    int n = 0;
    const int k = MemberPlace(*app, row, tracker, n);
    if (k < 0) return;
    const Vector q = ShapePoint(StoredResult(*app, row, 0), StoredResult(*app, row, 1),
                                StoredResult(*app, row, 2), UnitCorner(k % 4));
    text.SPrintfMore("%.4lg wcu", Length(Sub(x, q)));
    Vector next, prev;
    // The distance is already in text, so an unsolved neighbour costs just the angle. Adding n
    // before the modulo lets place 0 wrap back to the last member.
    if (!SolvedTrackerPoint(*app, app->GetAdvCnsTrk(row, (k + 1) % n), next) ||
        !SolvedTrackerPoint(*app, app->GetAdvCnsTrk(row, (k + n - 1) % n), prev))
        return;
    // The minus sign makes a corner wider than a right angle read positive: 91 degrees gives about
    // +1.
    const double square = -Dot(UnitOrZero(Sub(next, x)), UnitOrZero(Sub(prev, x))) * kDegrees;
    text.SPrintfMore(" (%.4lf deg)", square + 0.0);  // + 0.0: a right angle reads 0, not -0
}
