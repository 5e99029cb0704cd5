/*
 * Fits a box to as many as eight corner members. Activate estimates base centre, angles and sizes
 * from the edges between active members, while MaybeActivate can keep the results it already has;
 * both settle the winding flag, which CornerOf turns into the map from members to box corners. The
 * solver rows, the error text and the placeholder positions all go through that map, so the flag
 * must be settled before they run. PerTrackerError has no trace to ask, so it reads the scene and
 * works the winding out again.
 */
#include "Mave/Main/AdvConstraints/BoxCnsTrace.h"

#include <cmath>
#include <memory>
#include <utility>

#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

using namespace vecops;

namespace {

constexpr AdvCnsMeshKind kBoxMesh{"Box", 0, "Box"};
constexpr int kCorners = 8;
// The edges of each direction, first and second corner.
constexpr int kEdges[3][4][2] = {
    {{0, 1}, {3, 2}, {4, 5}, {7, 6}}, {{0, 3}, {1, 2}, {4, 7}, {5, 6}}, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}};

// The mean unit direction, length and midpoint of one direction's complete edges; false without any.
bool EdgeMeans(const Vector* const p[kCorners], const int (&edges)[4][2], Vector& d, double& size,
               Vector& mid) {
    // Directions are summed as unit steps, so a long edge counts no more than a short one, while
    // the size is the plain mean: lengths 2 and 4 give 3.
    Vector sum{0, 0, 0}, mids{0, 0, 0};
    double lengths = 0;
    int k = 0;
    for (const auto& e : edges) {
        if (!p[e[0]] || !p[e[1]]) continue;
        const Vector step = Sub(*p[e[1]], *p[e[0]]);
        const double l = Length(step);
        // An edge of length 0 has no direction to add; the negated test also skips a NaN length.
        if (!(l > 0)) continue;
        sum = Add(sum, Scale(1.0 / l, step));
        lengths += l;
        mids = Add(mids, Scale(0.5, Add(*p[e[0]], *p[e[1]])));
        ++k;
    }
    if (k == 0) return false;
    d = UnitOrZero(sum);
    size = lengths / k;
    mid = Scale(1.0 / k, mids);
    return true;
}

double CornerMiss2(const Vector& p, const Vector results[3], int corner) {
    const Vector d = Sub(p, ShapePoint(results[0], results[1], results[2], UnitCorner(corner)));
    return Dot(d, d);
}

}  // namespace

// Odd corners trade places within their layer, 1 with 3 and 5 with 7, so mirrored members 0 to 7
// stand for corners 0, 3, 2, 1, 4, 7, 6, 5.
int BoxCorner(int j, int mirrored) { return mirrored && (j & 1) ? j ^ 2 : j; }

// Even members have the same corner in both windings and add equally to both sums, so only odd
// ones can decide. A tie, as with no points at all, gives 0.
int BoxFitsMirrored(const Vector* const points[8], const Vector results[3]) {
    double plain = 0, mirror = 0;
    for (int j = 0; j < kCorners; ++j) {
        if (!points[j]) continue;
        plain += CornerMiss2(*points[j], results, BoxCorner(j, 0));
        mirror += CornerMiss2(*points[j], results, BoxCorner(j, 1));
    }
    return mirror < plain ? 1 : 0;
}

int BoxCnsTrace::CornerOf(int j) const { return BoxCorner(j, mirrored); }

int BoxCnsTrace::MaybeActivate(int reuse) {
    if (!reuse || previouslySolved != resultType) return Activate();
    const Vector* points[kCorners] = {};
    for (int j = 0; j < kCorners && j < static_cast<int>(members.size()); ++j)
        if (IsMemberActive(j)) points[j] = &members[j]->cur;
    // The results are kept as they stand, but they do not hold the winding, so it is judged again
    // from the members' current points.
    mirrored = BoxFitsMirrored(points, results);
    return 1;
}

int BoxCnsTrace::Activate() {
    const Vector* p[kCorners] = {};
    for (int j = 0; j < kCorners && j < static_cast<int>(members.size()); ++j)
        if (IsMemberActive(j)) p[j] = &members[j]->cur;
    Vector d[3], mid[3];
    double size[3];
    // Each direction needs one complete edge. Members 0, 1, 3 and 4 suffice through edges 0-1, 0-3
    // and 0-4; the four members of a single layer have no upright edge and fail here.
    for (int k = 0; k < 3; ++k)
        if (!EdgeMeans(p, kEdges[k], d[k], size[k], mid[k])) return 0;
    if (!MembersSpanPlane(*this)) return RefuseEstimate(kMembersOffPlane);
    // Member layers listed clockwise from the top: their x edges are the corners' y edges.
    mirrored = Dot(d[2], Cross(d[0], d[1])) < 0 ? 1 : 0;
    // The swap also turns the sign of the triple product positive, which makes the matrix r below
    // a rotation and not a reflection.
    if (mirrored) {
        std::swap(d[0], d[1]);
        std::swap(size[0], size[1]);
        std::swap(mid[0], mid[1]);
    }
    // Row k puts the centre on the plane across d[k] through that direction's mean midpoint. In a
    // box every edge along d[k] has its midpoint on that plane, so missing edges do not shift the
    // answer.
    double a[9], rhs[3];
    for (int k = 0; k < 3; ++k) {
        a[3 * k] = d[k].x;
        a[3 * k + 1] = d[k].y;
        a[3 * k + 2] = d[k].z;
        rhs[k] = Dot(d[k], mid[k]);
    }
    double centre[3] = {0, 0, 0};
    Matrix am(a, 3, 3, 9), bm(rhs, 3, 1, 3), xm(centre, 3, 1, 3);
    const int dropped = am.Axb(xm, bm, -1e-6, nullptr);
    double u[9], v[9], w[3];
    for (int i = 0; i < 9; ++i) u[i] = a[i];
    // The matrices wrap stack arrays, so they let go of them before the first return that follows.
    am.data = bm.data = xm.data = nullptr;
    if (dropped != 0) return 0;
    if (SVDdecompose(u, v, 3, 3, w, nullptr) != -1) return 0;
    // U times V transposed is the orthogonal matrix nearest to the three measured directions,
    // which need not be exactly square to each other.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = u[3 * i] * v[3 * j] + u[3 * i + 1] * v[3 * j + 1] + u[3 * i + 2] * v[3 * j + 2];
    const Vector up{r[6], r[7], r[8]};
    // The unit box runs from z 0 to 1, so its origin is the centre of the base: a height of 4
    // moves the centre down by 2.
    results[0] = Sub(Vector{centre[0], centre[1], centre[2]}, Scale(size[2] / 2, up));
    results[1] = ShapeAngles({r[0], r[1], r[2]}, {r[3], r[4], r[5]}, up);
    results[2] = {size[0], size[1], size[2]};
    return 1;
}

void BoxCnsTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    int corners[kCorners];
    for (int j = 0; j < kCorners; ++j) corners[j] = CornerOf(j);
    ShapeCornerRows(*this, corners, kCorners, crank, err, wt);
}

void BoxCnsTrace::HumanError(RString& text) {
    double sum = 0;
    int k = 0;
    for (int j = 0; j < kCorners && j < static_cast<int>(members.size()); ++j) {
        if (!IsMemberActive(j)) continue;
        sum += CornerMiss2(members[j]->cur, results, CornerOf(j));
        ++k;
    }
    text.SPrintf("%.4lg wcu", k > 0 ? std::sqrt(sum / k) : std::nan(""));
}

void BoxCnsTrace::BackLoad(Phase* phase, const Transform& xf) {
    CnsTrace::BackLoad(phase, xf);
    if (active || previouslySolved == resultType) {
        for (int j = 0; j < kCorners && j < static_cast<int>(members.size()); ++j) {
            const PtTrace* m = members[j];
            // Only members left without a solution of their own get the corner's position; an
            // active one, or one with nActive above 1, keeps its own.
            if (!m || m->active || m->nActive > 1) continue;
            SetInt(phase->owner, 1, kAdvCnsTrackerRoot, m->tracker, kTrkLocked);
            const Vector q = ShapePoint(results[0], results[1], results[2], UnitCorner(CornerOf(j)));
            phase->SetTrackerSolvePos(m->tracker, Map(q, xf), 1);
        }
    }
    BackLoadCnsMesh(phase, row, kBoxMesh, results[0], results[1], results[2], xf);
}

std::unique_ptr<CnsTrace> BoxCnsDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<BoxCnsTrace>(phase, owner, row);
}

void BoxCnsDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    Vector x;
    if (!SolvedTrackerPoint(*app, tracker, x)) return;
    int n = 0;
    const int k = MemberPlace(*app, row, tracker, n);
    if (k < 0 || k >= kCorners) return;
    Vector solved[kCorners];
    const Vector* points[kCorners] = {};
    for (int j = 0; j < kCorners && j < n; ++j)
        if (SolvedTrackerPoint(*app, app->GetAdvCnsTrk(row, j), solved[j])) points[j] = &solved[j];
    const Vector results[3] = {StoredResult(*app, row, 0), StoredResult(*app, row, 1),
                               StoredResult(*app, row, 2)};
    // The winding is judged from all solved members in the list, then applied to this tracker's
    // place k.
    text.SPrintfMore("%.4lg wcu",
                     std::sqrt(CornerMiss2(x, results, BoxCorner(k, BoxFitsMirrored(points, results)))));
}
