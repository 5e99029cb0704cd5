/*
 * Collects the positions of a constraint's active members and reduces them to means, row weights
 * and fitted axes. FitAxis expects the centre from its caller, normally the Centroid of the same
 * points, since a best line or plane passes through the mean.
 */
#include "Mave/Main/AdvConstraints/MemberPoints.h"

#include <algorithm>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

int MemberColumn(const PtTrace& p) { return p.pegLock ? -1 : p.pointColumn; }

std::vector<Vector> ActivePositions(const CnsTrace& c) {
    std::vector<Vector> points;
    for (size_t i = 0; i < c.members.size(); ++i)
        if (c.IsMemberActive(static_cast<int>(i))) points.push_back(c.members[i]->cur);
    return points;
}

double MemberWeight(const CnsTrace& c) {
    return c.weight / (c.usableTrackerCount > 0 ? c.usableTrackerCount : 1);
}

Vector Centroid(const std::vector<Vector>& points) {
    Vector sum{0, 0, 0};
    for (const Vector& p : points) sum = sum + p;
    return points.empty() ? sum : vecops::Scale(1.0 / static_cast<double>(points.size()), sum);
}

bool AtOnePoint(const std::vector<Vector>& points) {
    const Vector m = Centroid(points);
    double spread = 0;
    for (const Vector& p : points) spread = std::max(spread, vecops::Length(p - m));
    // The tolerance grows with distance from the origin: a mean 1000 units away allows a spread of
    // 1e-9, and a mean at the origin allows none.
    return spread <= 1e-12 * vecops::Length(m);
}

bool FitAxis(const std::vector<Vector>& points, const Vector& centre, bool principal, Vector& out) {
    if (points.empty()) return false;
    Matrix a;
    a.SetSize(static_cast<int64_t>(points.size()), 3);
    for (size_t i = 0; i < points.size(); ++i) {
        const Vector d = points[i] - centre;
        a.data[3 * i] = d.x, a.data[3 * i + 1] = d.y, a.data[3 * i + 2] = d.z;
    }
    double v[3] = {0, 0, 0};
    Matrix axis(v, 3, 1, 3);
    const double value = principal ? a.PrincipalVec(axis) : a.NullVec(axis);
    // The matrix was wrapped around the local array v, so it must let go of it before being
    // destroyed.
    axis.data = nullptr;
    // A smallest singular value of 0 is valid, as exactly coplanar points give it, but a largest
    // value of 0 means no direction.
    const bool found = principal ? value > 0 : value >= 0 && value < 1e30;
    if (!found) return false;
    out = vecops::Normalized({v[0], v[1], v[2]});
    return vecops::Length(out) > 0;
}
