/*
 * Fits a circle to three or more members: Activate finds their plane, then the centre from the
 * perpendicular bisectors of the chords, and the mean radius. A circle looks the same at any turn
 * about its axis, so the turn is tied to the first active member, remembered in zeroRefIdx.
 * ApplyAdvConstraints checks that reference before it builds rows and turns the frame when another
 * member has become the first. Save and Restore carry the index along with the base class's state.
 */
#include "Mave/Main/AdvConstraints/CircleCnsTrace.h"

#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PtTrace.h"

using namespace vecops;

namespace {

constexpr AdvCnsMeshKind kDisk{"Circle", 11, "Disk"};

}  // namespace

// Adds the squared height off the plane to the squared radial miss: local point (3, 4, 2) with
// radius 4 has rho 5, which gives 4 + 1 = 5. Turning the frame about its axis leaves the value
// unchanged.
double CircleDistance2(const Vector& p, const Vector& centre, const Vector& angles, double radius) {
    const Vector d = Sub(p, centre);
    const double fx = Dot(d, ShapeAxis(angles, 0)), fy = Dot(d, ShapeAxis(angles, 1));
    const double fz = Dot(d, ShapeAxis(angles, 2));
    const double rho = std::sqrt(fx * fx + fy * fy);
    return fz * fz + (rho - radius) * (rho - radius);
}

int CircleCnsTrace::FirstActive() const {
    for (size_t i = 0; i < members.size(); ++i)
        if (IsMemberActive(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
}

int CircleCnsTrace::Activate() {
    zeroRefIdx = -1;
    if (members.empty()) return 0;
    std::vector<Vector> pts;
    for (size_t i = 0; i < members.size(); ++i)
        if (IsMemberActive(static_cast<int>(i))) {
            if (pts.empty()) zeroRefIdx = static_cast<int>(i);
            pts.push_back(members[i]->cur);
        }
    const int k = static_cast<int>(pts.size());
    if (k < 3) return 0;
    if (!MembersSpanPlane(*this)) return RefuseEstimate(kMembersOffPlane);
    Vector mean{0, 0, 0};
    for (const Vector& p : pts) mean = Add(mean, p);
    mean = Scale(1.0 / k, mean);
    Vector n;
    if (!BestPlaneNormal(pts, mean, n)) return 0;
    // With v across the first point's offset, u = v × n points from that point towards the mean,
    // the same convention as in ReAnchor, and u, v, n are right-handed.
    const Vector v = UnitCross(Sub(pts[0], mean), n);
    const Vector u = Cross(v, n);
    std::vector<double> s(k), t(k);
    for (int i = 0; i < k; ++i) {
        const Vector d = Sub(pts[i], mean);
        s[i] = Dot(d, u);
        t[i] = Dot(d, v);
    }
    Matrix a, b, x;
    a.SetSize(k, 2);
    b.SetSize(k, 1);
    x.SetSize(2, 1);
    // Each row says that the centre lies on the bisector of the chord from point i to the next,
    // the last chord closing the loop. For (0,0), (2,0), (2,2) the rows give x = 1, y = 1 and x +
    // y = 2, so the centre is (1,1). Coinciding neighbours give a row of zeros, which has no say.
    for (int i = 0; i < k; ++i) {
        const int j = i + 1 < k ? i + 1 : 0;
        double dx = s[j] - s[i], dy = t[j] - t[i];
        const double l = std::sqrt(dx * dx + dy * dy);
        dx = l > 0 ? dx / l : 0;
        dy = l > 0 ? dy / l : 0;
        a.data[2 * i] = dx;
        a.data[2 * i + 1] = dy;
        b.data[i] = dx * (s[i] + s[j]) / 2 + dy * (t[i] + t[j]) / 2;
    }
    if (a.Axb(x, b, -1e-6, nullptr) != 0) return 0;
    const double x0 = x.data[0], x1 = x.data[1];
    double radius = 0;
    for (int i = 0; i < k; ++i) radius += std::hypot(s[i] - x0, t[i] - x1);
    results[0] = Add(mean, Add(Scale(x0, u), Scale(x1, v)));
    results[1] = ShapeAngles(u, v, n);
    results[2] = {radius / k, 0, 0};
    return 1;
}

// Only the turn changes; centre, axis and radius stay, so no member's distance from the circle is
// altered. With the axis along z and the reference on the +x side, v is -y and the new first axis
// is -x. The reference must be a valid active index.
void CircleCnsTrace::ReAnchor(int reference) {
    const Vector axis = ShapeAxis(results[1], 2);
    const Vector v = UnitCross(Sub(members[reference]->cur, results[0]), axis);
    results[1] = ShapeAngles(Cross(v, axis), v, axis);
    zeroRefIdx = reference;
}

void CircleCnsTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const double s = 1.0 / WorldScale();
    const int c0 = firstColumn;
    // The nine columns are the centre at 0, the angles at 3 and the size at 6; -1 marks values
    // without a column.
    const auto col = [c0](int k) { return c0 < 0 ? -1 : c0 + k; };
    const int reference = FirstActive();
    // This must come before the orientation is read below, or the rows would use the old turn with
    // the new reference. An index still at -1 is anchored here too.
    if (reference >= 0 && reference != zeroRefIdx) ReAnchor(reference);
    double m[9];
    AdvCnsOrientation(results[1], m);
    Transform frame{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) frame.r[i][j] = m[3 * j + i];
    // Sharing the weight keeps the total pull independent of the member count: weight 1 over 4
    // trackers gives 0.25 each.
    const double w = usableTrackerCount > 0 ? weight / usableTrackerCount : 0.0;
    const Vector centre = Scale(s, results[0]);
    const Vector size = Scale(s, results[2]);
    // A peg-locked member gets no column, so its rows move the circle and not the point.
    const auto pointColumn = [this](int i) { return members[i]->pegLock ? -1 : members[i]->pointColumn; };
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        AdvCns3Eqn e(crank, w, err, wt);
        e.PtToCircle(Scale(s, members[i]->cur), pointColumn(static_cast<int>(i)), centre, col(0), frame,
                     col(3), size, col(6));
        e.HandOff();
    }
    if (frozen || reference < 0) return;
    // The member rows do not fix the turn about the axis, so this row ties it to the reference.
    AdvCns1Eqn turn(crank, w, err, wt);
    turn.NoRotation(Scale(s, members[reference]->cur), pointColumn(reference), centre, col(0), frame, col(3));
    turn.HandOff();
    // Only the x size is the radius. These rows act on y and z, which Activate sets to 0, with a
    // fixed weight of 1 whatever the constraint's own weight.
    for (int k = 1; k < 3; ++k) {
        AdvCns1Eqn hold(crank, 1.0, err, wt);
        hold.Dot(1, UnitAxis(k), -1, size, col(6));
        hold.HandOff();
    }
}

void CircleCnsTrace::HumanError(RString& text) {
    double sum = 0;
    int k = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsMemberActive(static_cast<int>(i))) continue;
        sum += CircleDistance2(members[i]->cur, results[0], results[1], results[2].x);
        ++k;
    }
    // The root of the mean square: misses of 3 and 4 print 3.536. Without active members the value
    // is NaN.
    text.SPrintf("%.4lg wcu", k > 0 ? std::sqrt(sum / k) : std::nan(""));
}

void CircleCnsTrace::Save() {
    CnsTrace::Save();
    // The angles are anchored to this member, so the index has to travel with them.
    savedZeroRefIdx = zeroRefIdx;
}

void CircleCnsTrace::Restore() {
    CnsTrace::Restore();
    zeroRefIdx = savedZeroRefIdx;
}

void CircleCnsTrace::BackLoad(Phase* phase, const Transform& xf) {
    results[3] = {0, 0, 0};
    CnsTrace::BackLoad(phase, xf);
    // The result holds the radius, while the mesh is sized by its full width: radius 3 gives 6 by
    // 6.
    const double diameter = 2 * results[2].x;
    BackLoadCnsMesh(phase, row, kDisk, results[0], results[1], {diameter, diameter, 5}, xf);
}

std::unique_ptr<CnsTrace> CircleCnsDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<CircleCnsTrace>(phase, owner, row);
}

void CircleCnsDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    Vector x;
    if (!SolvedTrackerPoint(*app, tracker, x)) return;
    // Neither the reference nor the member's place matters here, since the distance does not
    // depend on the turn.
    const double d2 = CircleDistance2(x, StoredResult(*app, row, 0), StoredResult(*app, row, 1),
                                      StoredResult(*app, row, 2).x);
    text.SPrintfMore("%.4lg wcu", std::sqrt(d2));
}
