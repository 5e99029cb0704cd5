/*
 * Poses and uniformly scales a mesh so that its linked points land on their trackers. The
 * constructor resolves each member's link to one mesh-space point, Activate fits a starting
 * similarity to the usable pairs, and ApplyAdvConstraints gives the solver one three-part equation
 * per pair. Position, angles and size sit in results[0], results[1] and the x of results[2]. The
 * pose is held in world units and scaled only for the solver rows. BackLoad finally moves the mesh
 * itself, and PerTrackerError measures from the stored results.
 */
#include "Mave/Main/AdvConstraints/MeshCns.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Mave/Base/Tab.h"
#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EigenMatch.h"
#include "Mave/Main/solver/LeafPhase.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PtTrace.h"

namespace {

struct VertexLink {
    int32_t shot, vertex, tracker;
};
struct TriangleLink {
    int32_t tracker, shot, vertex[3];
    float weight[3];
};
// Links are read from the scene as raw bytes into these structs, so a change of size or field
// order would misread the stored records.
static_assert(sizeof(VertexLink) == kMtLinkBytes, "vertex link record");
static_assert(sizeof(TriangleLink) == kTriLinkBytes, "triangle link record");

Vector Vertex(const Scene* scene, Mint mesh, int v) {
    Vector p{0, 0, 0};
    ReadElement(scene, kMeshRoot, mesh, kMeshVertices, v, &p, sizeof p);
    return p;
}

}  // namespace

bool MeshLinkPoint(const Scene* scene, Mint mesh, TkInt tracker, Vector& point) {
    point = {0, 0, 0};
    if (mesh < 0) return false;
    const int n = scene->GetCount(kMeshRoot, mesh, kMeshVertices);
    // Links hold plain vertex numbers, so each is checked against the current vertex count before
    // it is used.
    auto inMesh = [n](int v) { return v >= 0 && v < n; };
    int count = 0;
    const int vertexLinks = scene->GetCount(kMeshRoot, mesh, kMeshLinks);
    for (int e = 0; e < vertexLinks; ++e) {
        VertexLink link{};
        ReadElement(scene, kMeshRoot, mesh, kMeshLinks, e, &link, sizeof link);
        if (link.tracker != tracker || !inMesh(link.vertex)) continue;
        point = point + Vertex(scene, mesh, link.vertex);
        ++count;
    }
    const int triangleLinks = scene->GetCount(kMeshRoot, mesh, kMeshTriLinks);
    for (int e = 0; e < triangleLinks; ++e) {
        TriangleLink link{};
        ReadElement(scene, kMeshRoot, mesh, kMeshTriLinks, e, &link, sizeof link);
        if (link.tracker != tracker || !inMesh(link.vertex[0]) || !inMesh(link.vertex[1]) || !inMesh(link.vertex[2]))
            continue;
        // The corner weights are used as stored and are not normalised to sum to 1.
        for (int k = 0; k < 3; ++k) point = point + static_cast<double>(link.weight[k]) * Vertex(scene, mesh, link.vertex[k]);
        ++count;
    }
    if (count == 0) return false;
    // Each link counts once whatever its kind: a vertex link at (0, 0, 0) and a triangle link at
    // (2, 0, 0) give (1, 0, 0).
    point = (1.0 / count) * point;
    return true;
}

Vector PosedMeshPoint(const Vector& L, const Vector& C, const Vector& angles, double sigma) {
    double m[9];
    AdvCnsOrientation(angles, m);
    // L is multiplied as a row vector, so L = (1, 0, 0) comes out as the first row of m. Reading m
    // by columns instead would turn the mesh the opposite way.
    const Vector local{L.x * m[0] + L.y * m[3] + L.z * m[6], L.x * m[1] + L.y * m[4] + L.z * m[7],
                       L.x * m[2] + L.y * m[5] + L.z * m[8]};
    return C + sigma * local;
}

MeshCnsTrace::MeshCnsTrace(Phase* phase, ObjTrace* trace, int r) : CnsTrace(phase, trace, r) {
    const QvoI* scene = phase->owner;
    const Mint mesh = scene->GetAdvCnsMesh(row);
    linkPoint.assign(members.size(), Vector{0, 0, 0});
    linked.assign(members.size(), 0);
    // The links are looked up once, here, and the trace works from these copies afterwards. A null
    // member stays unlinked, which makes IsUsable reject it before anything dereferences it.
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i]) linked[i] = MeshLinkPoint(scene, mesh, members[i]->tracker, linkPoint[i]) ? 1 : 0;
}

int MeshCnsTrace::Activate() {
    Tab<Vector> from, to;
    // The two lists are filled in step, since entry i of from is matched with entry i of to.
    for (size_t i = 0; i < members.size(); ++i)
        if (IsUsable(i)) {
            from.Append(linkPoint[i]);
            to.Append(members[i]->cur);
        }
    if (from.count < MinActiveTrackers()) return 0;
    Vector centreFrom, centreTo;
    Transform rotation{};
    double sigma = 0;
    if (!EigenMatch(from, to, centreFrom, rotation, &sigma, centreTo)) return 0;
    const double m[9] = {rotation.r[0][0], rotation.r[0][1], rotation.r[0][2], rotation.r[1][0], rotation.r[1][1],
                         rotation.r[1][2], rotation.r[2][0], rotation.r[2][1], rotation.r[2][2]};
    // EigenMatch relates the two centres, but the pose needs the place of the mesh origin. Without
    // rotation, centres (1, 0, 0) and (5, 0, 0) with sigma 2 give (3, 0, 0), and 3 + 2·1 returns
    // to 5.
    results[0] = centreTo - sigma * MapNoTrans(centreFrom, rotation);
    results[1] = AdvCnsAngles(m);
    results[2] = {sigma, 0, 0};
    return 1;
}

void MeshCnsTrace::ApplyAdvConstraints(Crank* crank, double* err, double* wt) {
    const double q = 1 / WorldScale();
    const int c0 = firstColumn;
    auto column = [c0](int k) { return c0 < 0 ? -1 : c0 + k; };
    // Position and size are both scaled by q but the link points stay in mesh units, because q·(C
    // + sigma·R·L) = q·C + (q·sigma)·R·L.
    const Transform T = AdvCnsShapeTransform(results[1], q * results[0]);
    const Vector size = q * results[2];
    // The count is taken as at least 1 to avoid dividing by zero.
    const double w = weight / (usableTrackerCount > 0 ? usableTrackerCount : 1);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsUsable(i)) continue;
        const PtTrace& p = *members[i];
        AdvCns3Eqn e(crank, w, err, wt);
        e.PtWithPRSuni(q * p.cur, p.pegLock ? -1 : p.pointColumn, linkPoint[i], T, column(0), column(3), size,
                       column(6));
        e.HandOff();
    }
    if (frozen) return;
    // The size takes three columns but only its x is the scale. These rows hold y and z at 0,
    // since otherwise nothing here would fix them.
    for (const Vector& held : {Vector{0, 1, 0}, Vector{0, 0, 1}}) {
        AdvCns1Eqn e(crank, 1, err, wt);
        e.Dot(1, held, -1, size, column(6));
        e.HandOff();
    }
}

void MeshCnsTrace::HumanError(RString& text) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!IsUsable(i)) continue;
        const Vector d = members[i]->cur - PosedMeshPoint(linkPoint[i], results[0], results[1], results[2].x);
        sum += vecops::Dot(d, d);
        ++n;
    }
    // With no usable member there is no distance to average, so the text shows NaN and not a
    // misleading 0.
    const double rms = n > 0 ? std::sqrt(sum / n) : std::numeric_limits<double>::quiet_NaN();
    text.SPrintf("%.4lg wcu", rms);
}

void MeshCnsTrace::BackLoad(Phase* phase, const Transform& xf) {
    CnsTrace::BackLoad(phase, xf);
    QvoI* scene = phase->owner;
    const Mint mesh = scene->GetAdvCnsMesh(row);
    // A row that holds no solved pose leaves the user's mesh where it is.
    if (mesh < 0 || !(active || previouslySolved == resultType)) return;
    const double sigma = results[2].x;
    // The shape transform comes first in the product, then xf, and sigma is repeated on three axes
    // to keep the mesh's proportions.
    PlaceAdvCnsMesh(scene, mesh, AdvCnsShapeTransform(results[1], results[0]) * xf, {sigma, sigma, sigma});
}

std::unique_ptr<CnsTrace> MeshCnsDesc::MakeTrace(Phase* phase, ObjTrace* owner, int row) const {
    return std::make_unique<MeshCnsTrace>(phase, owner, row);
}

void MeshCnsDesc::PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const {
    LeafPhase phase(app);
    if (phase.GetTrackerIsSolved(tracker) != 1) return;
    Vector L;
    // The link is looked up afresh from the scene, as no trace exists here; a tracker without a
    // usable link adds no text.
    if (!MeshLinkPoint(app, app->GetAdvCnsMesh(row), tracker, L)) return;
    const Vector posed =
        PosedMeshPoint(L, phase.GetAdvCnsResult(row, 0), phase.GetAdvCnsResult(row, 1), phase.GetAdvCnsResult(row, 2).x);
    text.SPrintfMore("%.4lg wcu", vecops::Length(phase.GetTrackerSolvePos(tracker) - posed));
}
