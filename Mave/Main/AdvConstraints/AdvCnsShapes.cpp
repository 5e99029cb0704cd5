/*
 * Geometry shared by the shape constraints. It maps between a unit shape and its posed, sized
 * form, fits and tests planes, and reads solved values back from the scene. ShapeCornerRows ties
 * these to the solver, adding one vector row per active member that pulls its point towards its
 * corner.
 */
#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

using namespace vecops;

Vector ShapeAxis(const Vector& angles, int i) {
    double m[9];
    AdvCnsOrientation(angles, m);
    return {m[3 * i], m[3 * i + 1], m[3 * i + 2]};
}

// The three vectors must be a right-handed orthonormal set, since the angles are read straight
// from the entries as sines and cosines.
Vector ShapeAngles(const Vector& u, const Vector& v, const Vector& n) {
    const double m[9] = {u.x, u.y, u.z, v.x, v.y, v.z, n.x, n.y, n.z};
    return AdvCnsAngles(m);
}

// Corners 0 to 3 go round the bottom: (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5). Corners
// 4 to 7 repeat that order at z = 1.
Vector UnitCorner(int j) {
    return {((j ^ (j >> 1)) & 1) ? 0.5 : -0.5, (j & 2) ? 0.5 : -0.5, (j & 4) ? 1.0 : 0.0};
}

// With no rotation, origin 0 and size (4, 2, 3), q = (0.5, -0.5, 1) gives (2, -1, 3).
Vector ShapePoint(const Vector& origin, const Vector& angles, const Vector& size, const Vector& q) {
    Vector p = origin;
    for (int k = 0; k < 3; ++k) p = Add(p, Scale(At(q, k) * At(size, k), ShapeAxis(angles, k)));
    return p;
}

Vector UnitOrZero(const Vector& a) {
    const double l = Length(a);
    return l == 0 ? Vector{0, 0, 0} : Scale(1.0 / l, a);
}

Vector UnitCross(const Vector& a, const Vector& b) { return UnitOrZero(Cross(a, b)); }

bool BestPlaneNormal(const std::vector<Vector>& points, const Vector& mean, Vector& normal) {
    const auto k = static_cast<int64_t>(points.size());
    Matrix q;
    q.SetSize(k, 3);
    // Each row is a point's offset from the mean; the normal is the direction in which these
    // offsets are smallest.
    for (int64_t i = 0; i < k; ++i) {
        const Vector d = Sub(points[i], mean);
        q.data[3 * i] = d.x;
        q.data[3 * i + 1] = d.y;
        q.data[3 * i + 2] = d.z;
    }
    double n[3] = {0, 0, 0};
    Matrix out(n, 3, 1, 3);
    const double smallest = q.NullVec(out);
    // The matrix only borrows the local array, so it lets go of it before its destructor runs.
    out.data = nullptr;
    if (smallest < 0) return false;
    normal = {n[0], n[1], n[2]};
    return true;
}

// Judges from the image whether the active members are spread out or nearly in line, using the
// median frame so that a few odd frames do not decide. With nothing to judge it answers true.
bool MembersSpanPlane(const CnsTrace& trace) {
    std::vector<const PtTrace*> active;
    for (size_t i = 0; i < trace.members.size(); ++i)
        if (trace.IsMemberActive(static_cast<int>(i))) active.push_back(trace.members[i]);
    if (active.empty()) return true;
    // Per frame, the squared spread across the image points' best line over the spread along it.
    std::vector<double> flatness;
    for (int k = 0; k < active[0]->nFrames; ++k) {
        double su = 0, sv = 0, suu = 0, suv = 0, svv = 0;
        int n = 0;
        for (const PtTrace* p : active) {
            if (!p->Observed(k)) continue;
            const double u = p->U(k), v = p->V(k);
            su += u;
            sv += v;
            suu += u * u;
            suv += u * v;
            svv += v * v;
            ++n;
        }
        // One or two points always lie on a line and would wrongly count as flat.
        if (n < 3) continue;
        const double xx = suu - su * su / n, xy = suv - su * sv / n, yy = svv - sv * sv / n;
        const double half = (xx + yy) / 2, root = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
        // The ratio of the scatter matrix's eigenvalues. Points (0, 0), (2, 0), (1, 0.3) give xx =
        // 2, yy = 0.06, xy = 0 and so 0.03. Coinciding points give 0 instead of 0/0.
        flatness.push_back(half + root > 0 ? (half - root) / (half + root) : 0);
    }
    if (flatness.empty()) return true;
    const auto middle = flatness.begin() + static_cast<std::ptrdiff_t>(flatness.size() / 2);
    std::nth_element(flatness.begin(), middle, flatness.end());
    // The ratios are of squared spreads, so the limit is squared too.
    return *middle >= kPlanarImageSpread * kPlanarImageSpread;
}

void ShapeCornerRows(const CnsTrace& trace, const int* corners, int count, Crank* crank, double* err,
                     double* wt) {
    const double s = 1.0 / trace.WorldScale();
    const int c0 = trace.firstColumn;
    // A constant pose must stay negative for every group: adding 3 to -1 would name the real
    // column 2.
    const auto col = [c0](int k) { return c0 < 0 ? -1 : c0 + k; };
    const Transform pose = AdvCnsShapeTransform(trace.results[1], Scale(s, trace.results[0]));
    // The weight is shared among the usable trackers: 6 over 4 gives 1.5 a row.
    const double w = trace.usableTrackerCount > 0 ? trace.weight / trace.usableTrackerCount : 0.0;
    const Vector size = Scale(s, trace.results[2]);
    for (int j = 0; j < count && j < static_cast<int>(trace.members.size()); ++j) {
        // Skipping an inactive member does not shift the others, as member j keeps corners[j].
        if (!trace.IsMemberActive(j)) continue;
        const PtTrace* m = trace.members[j];
        AdvCns3Eqn e(crank, w, err, wt);
        e.PtWithPRS(Scale(s, m->cur), m->pegLock ? -1 : m->pointColumn, UnitCorner(corners[j]), pose, col(0),
                    col(3), size, col(6));
        e.HandOff();
    }
}

// When it returns false, out is left unchanged.
bool SolvedTrackerPoint(const QvoI& app, TkInt tracker, Vector& out) {
    if (tracker < 0 || app.GetI(kAdvCnsTrackerRoot, tracker, kTrkSolvedState) != 1) return false;
    ReadDatum(&app, kAdvCnsTrackerRoot, tracker, kTrkSolvedPosition, &out, sizeof out);
    return true;
}

Vector StoredResult(const QvoI& app, int row, int i) {
    Vector v{0, 0, 0};
    ReadDatum(&app, kAdvCnsRoot, row, kAdvCnsResult0 + i, &v, sizeof v);
    return v;
}

// Gives the first place if a tracker is listed twice; count is set even when the result is -1.
int MemberPlace(const QvoI& app, int row, TkInt tracker, int& count) {
    count = app.GetCount(kAdvCnsRoot, row, kAdvCnsMembers);
    for (int k = 0; k < count; ++k)
        if (app.GetAdvCnsTrk(row, k) == tracker) return k;
    return -1;
}
