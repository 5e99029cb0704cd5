/*
 * Exercises a constraint that ties trackers to mesh vertices: how vertex and triangle links become
 * one link point per member, how a pose and size are estimated from the members, and what a
 * back-load writes to the mesh. LinkedScene holds the tracker scene and one mesh. Links are
 * written first, then the row is added, then Load rebuilds the run and creates the traces. Place
 * comes after Load, because it poses the linkPoint values of the loaded trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/MeshCns.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "TraceScene.h"

namespace {

using vecops::Length;

// Stored as raw bytes under DT_MTLINK, so the field order and widths are part of the format. The
// tracker is the last field here but the first in TriangleLink.
struct VertexLink {
    int32_t shot, vertex, tracker;
};
struct TriangleLink {
    int32_t tracker, shot, vertex[3];
    float weight[3];
};

// Vertices 1 to 3 lie on the axes at the unequal distances 1, 2 and 3, and vertex 4 is off their
// plane (1 + 1/2 + 1/3 is not 1). Links to vertices 1 to 4 therefore fix a full pose without a
// mirrored or swapped match.
const Vector kVertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}};
const Vector kAngles{0.3, -0.4, 1.1};
const Vector kPlace{2, -1, 5};
constexpr double kSize = 2.5;

// The camera's trackers and a five-vertex mesh whose links the tests write.
struct LinkedScene {
    LinkedScene() {
        mesh = app().NewMesh();
        for (int v = 0; v < 5; ++v) app().Set(DT_VEC, &kVertices[v], sizeof(Vector), kMeshRoot, mesh, kMeshVertices, v);
    }
    QvoI& app() { return t.s.app; }
    void LinkVertex(int tracker, int vertex) {
        const VertexLink link{0, vertex, t.trackers[tracker]};
        // The current count is the next free index, so repeated calls append links and one tracker
        // can have several.
        const int at = app().GetCount(kMeshRoot, mesh, kMeshLinks);
        app().Set(DT_MTLINK, &link, sizeof link, kMeshRoot, mesh, kMeshLinks, at);
    }
    void LinkTriangle(int tracker, int a, int b, int c, float wa, float wb, float wc) {
        const TriangleLink link{t.trackers[tracker], 0, {a, b, c}, {wa, wb, wc}};
        const int at = app().GetCount(kMeshRoot, mesh, kMeshTriLinks);
        app().Set(DT_TRILINK, &link, sizeof link, kMeshRoot, mesh, kMeshTriLinks, at);
    }
    int AddRow(const char* name, int members) {
        const int row = t.rows.Add(name, "MeshLinked", t.First(members));
        // The row refers to its mesh by the mesh's RUID, not by its index in the scene.
        SetRUIDValue(&app(), app().GetRUID(kMeshRoot, mesh, kMeshId), kAdvCnsRoot, row, kAdvCnsMesh);
        return row;
    }
    // Links and rows must be complete before this call, since the traces are created here. The old
    // constraints are cleared first, so i counts the newly loaded rows and a trace reference from
    // an earlier Load must not be kept. The cast throws if row i was loaded as another kind.
    MeshCnsTrace& Load(int i = 0) {
        t.rows.EnableAll();
        t.Build();
        t.Camera().constraints.clear();
        t.Camera().LoadAdvCns(&t.s.phase);
        return dynamic_cast<MeshCnsTrace&>(*t.Camera().constraints.at(i));
    }
    // Member i placed exactly where the true pose puts its link point.
    void Place(MeshCnsTrace& c, int i) { t.Point(t.trackers[i]).cur = PosedMeshPoint(c.linkPoint[i], kPlace, kAngles, kSize); }

    TraceScene t;
    Mint mesh = -1;
};

TEST(MeshCns, LinkPointsAverageVertexAndTriangleLinksAndSkipBadVertices) {
    LinkedScene s;
    s.LinkVertex(0, 1);
    s.LinkVertex(0, 2);                      // two vertices: their midpoint
    s.LinkTriangle(1, 1, 2, 3, 1, 0, 0);     // weights (1, 0, 0): the first vertex
    s.LinkVertex(2, 5);                      // vertex index equal to the vertex count: not a link
    // The bad index has weight 0, yet the whole link is dropped. Its two good vertices alone would
    // give (0.5, 0, 0) and pull member 3 away from vertex 3.
    s.LinkTriangle(3, 0, 1, 9, 0.5f, 0.5f, 0);  // one index outside the mesh: skipped
    s.LinkVertex(3, 3);
    s.AddRow("M1", 4);
    MeshCnsTrace& c = s.Load();
    ExpectVector(c.linkPoint[0], {0.5, 1, 0}, 1e-12);
    ExpectVector(c.linkPoint[1], kVertices[1], 1e-12);
    EXPECT_EQ(c.linked[2], 0);
    EXPECT_EQ(c.linked[3], 1);
    ExpectVector(c.linkPoint[3], kVertices[3], 1e-12);
    s.t.Point(s.t.trackers[1]).active = 0;
    EXPECT_EQ(c.Activate(), 0) << "only three linked members, one of them inactive";
}

TEST(MeshCns, TheEstimateReproducesThePoseAndSizeOfAnExactCopy) {
    LinkedScene s;
    for (int i = 0; i < 4; ++i) s.LinkVertex(i, i + 1);
    // Member 4 is never placed, so the near-zero error below also shows that a member without a
    // link adds no residual.
    const int row = s.AddRow("M1", 5);  // member 4 has no link
    MeshCnsTrace& c = s.Load();
    for (int i = 0; i < 4; ++i) s.Place(c, i);
    ASSERT_EQ(c.CheckActivation(0), 1);
    ExpectVector(c.results[0], kPlace, 1e-9);
    ExpectVector(c.results[1], kAngles, 1e-9);
    // The three results are place, angles and size; the size uses x and leaves y and z at zero.
    ExpectVector(c.results[2], {kSize, 0, 0}, 1e-9);
    double err = 0, wt = 0;
    c.ApplyAdvConstraints(nullptr, &err, &wt);
    // The sum is of squares, so 1e-18 corresponds to a distance of 1e-9.
    EXPECT_NEAR(err, 0, 1e-18);
    EXPECT_GT(wt, 0);
    RString text;
    c.HumanError(text);
    EXPECT_LT(std::stod(text.Text()), 1e-9);

    // Back-load places the linked mesh at the pose with three equal sizes, under its lock.
    const Transform identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    c.BackLoad(&s.t.s.phase, identity);
    Vector scale;
    ReadDatum(&s.app(), kMeshRoot, s.mesh, kMeshScale, &scale, sizeof scale);
    ExpectVector(scale, {kSize, kSize, kSize}, 1e-9);
    Transform placed;
    ReadDatum(&s.app(), kMeshRoot, s.mesh, kMeshTransform, &placed, sizeof placed);
    // The stored transform is compared with a pose of size 1 because the size is kept apart in
    // kMeshScale. Vertex 4 has no zero coordinate, so an error in any of the three rotated axes
    // would show.
    ExpectVector(MapNoTrans(kVertices[4], placed) + Vector{placed.t[0], placed.t[1], placed.t[2]},
                 PosedMeshPoint(kVertices[4], kPlace, kAngles, 1), 1e-9);
    EXPECT_EQ(s.app().GetI(kMeshRoot, s.mesh, kMeshPlacementLock), 1);
    EXPECT_EQ(s.t.s.phase.GetAdvCnsIsSolved(row), kAdvResultShape);

    // The per-tracker text: a solved tracker half a unit from its posed link point.
    const TkInt t0 = s.t.trackers[0];
    // PerTrackerError is given the scene and not the trace, so the solved position and state have
    // to be written there first.
    const Vector solved = s.t.Point(t0).cur + Vector{0, 0.5, 0};
    s.app().Set(DT_VEC, &solved, sizeof solved, kTrkTrackerRoot, t0, kTrkSolvedPosition);
    SetInt(&s.app(), 1, kTrkTrackerRoot, t0, kTrkSolvedState);
    text = "";
    gMeshCnsDesc.PerTrackerError(&s.app(), row, t0, text);
    EXPECT_NEAR(std::stod(text.Text()), 0.5, 1e-3);
}

TEST(MeshCns, EachConstraintKeepsTheLinksOfItsOwnMeshAndAnUnsolvedOneLeavesItsMesh) {
    LinkedScene s;
    for (int i = 0; i < 3; ++i) s.LinkVertex(i, i + 1);
    s.AddRow("M1", 3);
    // A second mesh linking tracker 0 elsewhere, for a second constraint.
    const Mint other = s.app().NewMesh();
    for (int v = 0; v < 5; ++v) s.app().Set(DT_VEC, &kVertices[v], sizeof(Vector), kMeshRoot, other, kMeshVertices, v);
    // Tracker 0 is linked to vertex 1 in the first mesh and to vertex 4 in this one. If links were
    // pooled over meshes, both constraints would get the midpoint (1, 0.5, 0.5).
    const VertexLink link{0, 4, s.t.trackers[0]};
    s.app().Set(DT_MTLINK, &link, sizeof link, kMeshRoot, other, kMeshLinks, 0);
    const int second = s.t.rows.Add("M2", "MeshLinked", s.t.First(3));
    SetRUIDValue(&s.app(), s.app().GetRUID(kMeshRoot, other, kMeshId), kAdvCnsRoot, second, kAdvCnsMesh);
    MeshCnsTrace& first = s.Load(0);
    // Both traces come from the same Load; a second call would clear the list that holds the
    // first.
    MeshCnsTrace& next = dynamic_cast<MeshCnsTrace&>(*s.t.Camera().constraints.at(1));
    ExpectVector(first.linkPoint[0], kVertices[1], 1e-12);
    ExpectVector(next.linkPoint[0], kVertices[4], 1e-12);

    // Never solved and inactive: the mesh the user placed stays where it is.
    const Transform before{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {7, 8, 9}};
    // A recognisable translation, so that a write by the back-load would show in the value read
    // afterwards.
    s.app().Set(DT_XFM, &before, sizeof before, kMeshRoot, other, kMeshTransform);
    next.BackLoad(&s.t.s.phase, before);
    Transform after;
    ReadDatum(&s.app(), kMeshRoot, other, kMeshTransform, &after, sizeof after);
    EXPECT_EQ(after.t[0], 7);
    EXPECT_EQ(s.app().GetI(kMeshRoot, other, kMeshPlacementLock), 0);
}

}  // namespace
