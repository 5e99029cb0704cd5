/*
 * Fits a cylinder to a constraint's active members, keeps it and the points together during the
 * solve, and writes it back with an optional mesh. Result vectors 0 to 3 hold the axis point, the
 * orientation angles, the radius in x, and the lowest and highest member along the axis. Activate
 * makes the first three; ApplyAdvConstraints adds the rows that refine them; BackLoad derives the
 * fourth. zeroRefIdx ties the frame to one member and must be saved and restored together with the
 * results.
 */
#include "Mave/Main/AdvConstraints/CylinderCns.h"

#include <cmath>
#include <limits>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/AdvConstraints/CylinderEst.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/LeafPhase.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

using vecops::Cross;
using vecops::Dot;
using vecops::Normalized;

namespace {

constexpr AdvCnsMeshKind kCylinderMesh{"Cylinder", 4, "Cylinder"};

struct Frame {
    Vector axis[3];  // local x, y and z axes in world coordinates; z is the cylinder's axis
};

Frame FrameOf(const Vector& angles) {
    double m[9];
    AdvCnsOrientation(angles, m);
    return {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}};
}

// The kernels' frame transform: the local axes as the columns, no translation.
Transform KernelFrame(const Frame& f) {
    Transform t{};
    // The orientation keeps its axes as rows and the kernels want columns, so this is a transpose.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.r[i][j] = vecops::At(f.axis[j], i);
    return t;
}

}  // namespace

double CylinderSurfaceDistance(const Vector& X, const Vector& C, const Vector& angles, double radius) {
    const Frame f = FrameOf(angles);
    const Vector d = X - C;
    const double fx = Dot(d, f.axis[0]), fy = Dot(d, f.axis[1]);
    // Negative inside, positive outside; the height along the axis plays no part. A local offset
    // of (3, 4, 7) with radius 2 gives 5 - 2 = 3.
    return std::sqrt(fx * fx + fy * fy) - radius;
}

int CylinderCnsTrace::FirstActiveMember() const {
    for (size_t i = 0; i < members.size(); ++i)
        if (IsMemberActive(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
}

int CylinderCnsTrace::Activate() {
    zeroRefIdx = -1;
    if (members.empty()) return 0;
    int count = 0;
    for (size_t i = 0; i < members.size(); ++i) count += IsMemberActive(static_cast<int>(i));
    // Recorded before the fit, so ReAnchor leaves a fresh estimate alone while this member stays
    // the first active one. When stored results are reused, Activate is skipped, and an index
    // still at -1 makes ReAnchor align the stored cylinder at the first rows.
    zeroRefIdx = FirstActiveMember();
    if (count < MinActiveTrackers()) return 0;
    if (AtOnePoint(ActivePositions(*this))) return RefuseEstimate(kMembersAtOnePoint);
    return Estimate();
}

int CylinderCnsTrace::Estimate() {
    std::vector<Vector> points;
    for (size_t i = 0; i < members.size(); ++i)
        if (IsMemberActive(static_cast<int>(i))) points.push_back(members[i]->cur);
    CylinderEstData best;
    // A search that accepts no fit would start the solve from a zero cylinder on the world z axis,
    // which pulls every member onto that line: the constraint stays inactive instead.
    if (points.empty() || !EstimateCylinder(points, best)) return 0;
    // A cylinder of radius 0 leaves its turn and tilt without rows that move them.
    if (!(best.v[6] > 0)) return RefuseEstimate(kEstimateWithoutSize);
    results[0] = {best.v[0], best.v[1], best.v[2]};
    results[1] = {best.v[3], best.v[4], best.v[5]};
    results[2] = {best.v[6], best.v[7], best.v[8]};
    return 1;
}

void CylinderCnsTrace::ReAnchor() {
    const int j = FirstActiveMember();
    if (j < 0 || j == zeroRefIdx) return;
    const Vector axis = FrameOf(results[1]).axis[2];
    const Vector& P = members[j]->cur;
    // Slides the axis point along the axis until it is level with P; the surface itself does not
    // change.
    results[0] = results[0] + Dot(axis, P - results[0]) * axis;
    const Vector v = Normalized(Cross(P - results[0], axis));
    // With the axis on z, the axis point at the origin and P = (3, 0, 5), the foot is (0, 0, 5), v
    // = (0, -1, 0) and u = (-1, 0, 0), so P has local x = -3 and y = 0.
    const Vector u = Cross(v, axis);
    const double m[9] = {u.x, u.y, u.z, v.x, v.y, v.z, axis.x, axis.y, axis.z};
    results[1] = AdvCnsAngles(m);
    zeroRefIdx = j;
}

void CylinderCnsTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    // The rows of the call in which the reference member changes use the moved axis point.
    ReAnchor();
    // The rows work in units of the world size, which is why the solved steps are multiplied by it
    // again when applied.
    const double s = 1 / WorldScale();
    const int c0 = firstColumn;
    auto column = [c0](int k) { return c0 < 0 ? -1 : c0 + k; };
    const Transform T = KernelFrame(FrameOf(results[1]));
    const Vector C = s * results[0];
    const Vector radius = s * results[2];
    // The divisor is the usable count, not the active one, so a member's weight does not jump when
    // others switch on or off: weight 12 with six usable members gives 2.
    const double w = weight / (usableTrackerCount > 0 ? usableTrackerCount : 1);
    // A point with pegLock set gets no columns, so its row can move only the cylinder.
    auto pointColumn = [](const PtTrace& p) { return p.pegLock ? -1 : p.pointColumn; };
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        AdvCns3Eqn e(crank, w, err, wt);
        e.PtToCylinder(s * members[i]->cur, pointColumn(*members[i]), C, column(0), T, column(3), radius, column(6));
        e.HandOff();
    }
    // A frozen cylinder still pulls its members through the rows above, but has no unknowns that
    // the remaining rows would need to settle.
    if (frozen) return;
    if (zeroRefIdx >= 0 && IsMemberActive(zeroRefIdx)) {
        const PtTrace& ref = *members[zeroRefIdx];
        AdvCns3Eqn e(crank, w, err, wt);
        // Turning about the axis or sliding the axis point along it leaves the surface unchanged,
        // so the member rows cannot determine either; this row does.
        e.KeepEven(s * ref.cur, pointColumn(ref), C, column(0), T, column(3));
        e.HandOff();
    }
    // Only the x of the radius vector is a size. These rows hold y and z at zero, so that their
    // two columns are determined, with weight 1 so a small constraint weight cannot weaken them.
    for (const Vector& held : {Vector{0, 1, 0}, Vector{0, 0, 1}}) {
        AdvCns1Eqn e(crank, 1, err, wt);
        e.Dot(1, held, -1, radius, column(6));
        e.HandOff();
    }
}

void CylinderCnsTrace::HumanError(RString& text) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        // Measured in world units and without weights, unlike the rows of the solve.
        const double e = CylinderSurfaceDistance(members[i]->cur, results[0], results[1], results[2].x);
        sum += e * e;
        ++n;
    }
    const double rms = n > 0 ? std::sqrt(sum / n) : std::numeric_limits<double>::quiet_NaN();
    text.SPrintf("%.4lg wcu", rms);
}

void CylinderCnsTrace::Save() {
    CnsTrace::Save();
    // Restoring an older frame without its index would make ReAnchor believe that frame already
    // fits the newer reference member.
    savedZeroRefIdx = zeroRefIdx;
}

void CylinderCnsTrace::Restore() {
    CnsTrace::Restore();
    zeroRefIdx = savedZeroRefIdx;
}

void CylinderCnsTrace::BackLoad(Phase* phase, const Transform& xf) {
    const Vector axis = FrameOf(results[1]).axis[2];
    // The starting values leave low above high unless some active member sets them.
    double low = 1e30, high = -1e30;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        const double h = Dot(axis, members[i]->cur - results[0]);
        low = std::fmin(low, h);
        high = std::fmax(high, h);
    }
    // Without an active member the stored extent is kept.
    if (low <= high) results[3] = {low, high, 0};
    // The extent must be set before this call, which writes all results. Afterwards the solver's
    // values are back, so the mesh below starts from them and applies xf itself.
    CnsTrace::BackLoad(phase, xf);
    QvoI* scene = phase->owner;
    // A row that holds no solved cylinder has nothing to show as a mesh.
    const bool hasShape = active || previouslySolved == resultType;
    if (!hasShape || scene->GetI(kAdvCnsRoot, row, kAdvCnsMakeMesh) == 0) return;
    const Mint mesh = FindOrMakeAdvCnsMesh(scene, row, kCylinderMesh);
    // Member heights from -2 to 5 put the base 2 units below the axis point and make the mesh 7
    // units tall.
    const Vector bottom = results[0] + results[3].x * axis;
    const Transform placed = AdvCnsShapeTransform(results[1], bottom) * xf;
    const double diameter = 2 * results[2].x;
    PlaceAdvCnsMesh(scene, mesh, placed, {diameter, diameter, results[3].y - results[3].x});
}

std::unique_ptr<CnsTrace> CylinderCnsDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<CylinderCnsTrace>(phase, owner, row);
}

void CylinderCnsDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    LeafPhase phase(app);
    if (phase.GetTrackerIsSolved(tracker) != 1) return;
    // Works from the scene's stored tracker position and results alone, so no trace is needed; the
    // sign for inside or outside is dropped in the text.
    const double d = CylinderSurfaceDistance(phase.GetTrackerSolvePos(tracker), phase.GetAdvCnsResult(row, 0),
                                             phase.GetAdvCnsResult(row, 1), phase.GetAdvCnsResult(row, 2).x);
    text.SPrintfMore("%.4lg wcu", std::fabs(d));
}
