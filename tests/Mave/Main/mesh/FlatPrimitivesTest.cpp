/*
 * Builds boxes, pyramids and planes in a scene's mesh and checks the resulting vertices, facets,
 * normals, texture coordinates and bounds by counting and measuring them. The tests drive either
 * AnalyBlast, which makes a whole primitive from default or stored segment counts, or BlastBoxSide
 * and BlastPyrSide, which add a single face with a given texture rectangle. MeshGeometry then
 * reads the lists back, so it is constructed after the build it inspects. UnfoldBox is tested
 * without a scene, on its rectangles alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/mesh/BoxUnfolding.h"
#include "Mave/Main/mesh/CuMapInt.h"
#include "MeshGeometry.h"
#include "MeshScene.h"

namespace {

class FlatPrimitives : public ::testing::Test {
  protected:
    // Stores the three segment counts as one vector. AnalyBlast takes them from there when its
    // last argument is 0 and uses the kind's own defaults when it is 1.
    void SetCounts(double a, double b, double c) {
        const double v[3] = {a, b, c};
        scene.Set(DT_VEC, v, sizeof v, 4, m, kMeshSegments);
    }
    Vector Datum(int field) const {
        Vector v;
        ReadDatum(&scene, 4, m, field, &v, sizeof v);
        return v;
    }
    QvPoint Point(int field) const {
        QvPoint p;
        ReadDatum(&scene, 4, m, field, &p, sizeof p);
        return p;
    }
    static void ExpectSame(const Vector& a, const Vector& b) {
        EXPECT_DOUBLE_EQ(a.x, b.x);
        EXPECT_DOUBLE_EQ(a.y, b.y);
        EXPECT_DOUBLE_EQ(a.z, b.z);
    }
    void ExpectBox(const Vector& lo, const Vector& hi) const {
        ExpectSame(Datum(kMeshBoundMin), lo);
        ExpectSame(Datum(kMeshBoundMax), hi);
    }
    void ExpectFullTextureRange() const {
        const QvPoint lo = Point(kMeshTexMin), hi = Point(kMeshTexMax);
        EXPECT_NEAR(lo.x, 0, 1e-12);
        EXPECT_NEAR(lo.y, 0, 1e-12);
        EXPECT_NEAR(hi.x, 1, 1e-12);
        EXPECT_NEAR(hi.y, 1, 1e-12);
    }
    // Flat faces: every facet's winding agrees with the stored normal of each of its corners.
    static void ExpectFacetsFaceTheirNormals(const MeshGeometry& g) {
        for (const MeshFace& f : g.faces) {
            const Vector n = g.FacetNormal(f);
            // A failed ASSERT leaves just this helper, so the calling test carries on with its
            // next check; the streamed index names the corner that disagreed.
            for (int v : f.v) ASSERT_NEAR(Dot(n, g.normals[v]), 1, 1e-9) << v;
        }
    }

    MeshScene scene;
    // Declared after scene because members are initialised in the order of declaration and NewMesh
    // needs a finished scene.
    Mint m = scene.NewMesh();
};

TEST_F(FlatPrimitives, ABoxWithTheDefaultsIsClosedAndFacesOutwards) {
    ASSERT_EQ(scene.AnalyBlast(m, 0, 1), 1);
    const Vector counts = Datum(kMeshSegments);
    EXPECT_EQ(counts.x, 8);
    EXPECT_EQ(counts.y, 4);
    EXPECT_EQ(counts.z, 6);
    EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), 0);

    const MeshGeometry g(scene, m);
    g.ExpectSound();
    // Opposite faces have equal grids: 8 x 6 segments need 9 x 7 vertices, 4 x 6 need 5 x 7 and 8
    // x 4 need 9 x 5, which makes 2 * (63 + 35 + 45) = 286. The faces share no vertices, so a
    // corner of the box can have a different normal on each of its three faces.
    EXPECT_EQ(g.vertices.size(), 2u * (9 * 7 + 5 * 7 + 9 * 5));
    // A segment cell is cut into two triangles and each grid occurs twice, hence 4 * 104 = 416.
    EXPECT_EQ(g.faces.size(), 4u * (48 + 24 + 32));
    ExpectBox({-0.5, -0.5, 0}, {0.5, 0.5, 1});
    ExpectFullTextureRange();
    ExpectFacetsFaceTheirNormals(g);
    for (const MeshFace& f : g.faces) {
        EXPECT_TRUE(f.edges == 5 || f.edges == 3) << f.edges;
        // The box stands on z = 0, so its centre is (0, 0, 0.5). A facet faces outwards when its
        // normal has a positive product with the vector from that centre to one of its corners.
        const Vector& a = g.vertices[f.v[0]];
        EXPECT_GT(Dot(g.FacetNormal(f), {a.x, a.y, a.z - 0.5}), 0);
    }
    // The largest coordinate distance from the centre is 0.5 on the surface and smaller inside, so
    // a stray interior vertex would fail as well.
    for (const Vector& v : g.vertices)
        EXPECT_DOUBLE_EQ(std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z - 0.5)}), 0.5);
}

// The six rectangles lie in the unit square without overlapping, and every face gets the same texture
// length per segment along u, and along v, whichever way it is turned.
TEST(BoxUnfolding, ChoosesTheShortestCrossAndTilesTheTexture) {
    const struct {
        int n[3];
        int layout;
    } kCases[] = {
        {{8, 4, 6}, 0},  {{1, 1, 1}, 0},  {{10, 3, 1}, 1}, {{1, 10, 3}, 2},
        {{1, 10, 1}, 3}, {{1, 3, 10}, 4}, {{1, 1, 10}, 5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.layout);
        const int nx = c.n[0], ny = c.n[1], nz = c.n[2];
        // Columns and rows of each face, as BlastBox builds them.
        const int faceSegments[kBoxFaces][2] = {{nx, nz}, {nx, nz}, {ny, nz}, {ny, nz}, {nx, ny}, {nx, ny}};
        CuMapInt maps[kBoxFaces];
        ASSERT_EQ(UnfoldBox(nx, ny, nz, maps), c.layout);
        double perSegmentU = 0, perSegmentV = 0;
        for (int f = 0; f < kBoxFaces; ++f) {
            const CuMapInt& r = maps[f];
            EXPECT_TRUE(r.uLo >= 0 && r.uLo < r.uHi && r.uHi <= 1 + 1e-12) << f;
            EXPECT_TRUE(r.vLo >= 0 && r.vLo < r.vHi && r.vHi <= 1 + 1e-12) << f;
            // Orientations 1 and 3 are quarter turns: texture u then runs along the rows of the
            // face and v along its columns, so the two segment counts trade places. For the {8, 4,
            // 6} box, a turned face 0 has its u extent divided by 6 instead of 8.
            const bool turned = r.orientation == 1 || r.orientation == 3;
            const double u = (r.uHi - r.uLo) / faceSegments[f][turned ? 1 : 0];
            const double v = (r.vHi - r.vLo) / faceSegments[f][turned ? 0 : 1];
            // Face 0 sets the two lengths that the other five faces are held to.
            if (f == 0) perSegmentU = u, perSegmentV = v;
            EXPECT_NEAR(u, perSegmentU, 1e-12) << f;
            EXPECT_NEAR(v, perSegmentV, 1e-12) << f;
            for (int g = 0; g < f; ++g) {
                const CuMapInt& s = maps[g];
                // Two rectangles are apart as soon as they are separated along one axis. The
                // tolerance admits neighbours that share an edge up to rounding.
                const bool apart = r.uHi <= s.uLo + 1e-12 || s.uHi <= r.uLo + 1e-12 ||
                                   r.vHi <= s.vLo + 1e-12 || s.vHi <= r.vLo + 1e-12;
                EXPECT_TRUE(apart) << f << " overlaps " << g;
            }
        }
    }
    CuMapInt maps[kBoxFaces];
    EXPECT_EQ(UnfoldBox(0, 0, 0, maps), -1);
}

TEST_F(FlatPrimitives, FaceOrientationsPlaceTheCornersOfTheRectangle) {
    const int na = 2, nb = 3;
    // P(0, 0), P(0, na), P(nb, 0), P(nb, na) as (u, v) of the rectangle [0.1, 0.5] x [0.2, 0.9].
    const struct {
        int orientation;
        QvPoint corners[4];
    } kCases[] = {
        {0, {{0.1, 0.2}, {0.5, 0.2}, {0.1, 0.9}, {0.5, 0.9}}},
        {1, {{0.5, 0.2}, {0.5, 0.9}, {0.1, 0.2}, {0.1, 0.9}}},
        {2, {{0.5, 0.9}, {0.1, 0.9}, {0.5, 0.2}, {0.1, 0.2}}},
        {3, {{0.1, 0.9}, {0.1, 0.2}, {0.5, 0.9}, {0.5, 0.2}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.orientation);
        // Each case has to start from an empty mesh, because a face is added behind the vertices
        // already there and the fixed indices below count from 0.
        scene.ClearMeshGeometry(m);
        CuMapInt map = {0.1, 0.5, 0.2, 0.9, c.orientation};
        // The arguments are the corner, the normal, the two edge vectors, the counts and the
        // texture map. Two columns by three rows give 3 * 4 = 12 vertices and 2 * 2 * 3 = 12
        // facets, and the far corner is (1 + 2, 2 + 3).
        scene.BlastBoxSide(m, {1, 2, 3}, {0, 0, 2}, {2, 0, 0}, {0, 3, 0}, na, nb, map);
        const MeshGeometry g(scene, m);
        g.ExpectSound();
        ASSERT_EQ(g.vertices.size(), 12u);
        ASSERT_EQ(g.faces.size(), 12u);
        // Vertices are stored row by row, na + 1 to a row, so the corners are 0, 2, 9 and 11.
        const int corners[4] = {0, na, nb * (na + 1), nb * (na + 1) + na};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(g.texture[corners[k]].x, c.corners[k].x, 1e-12) << k;
            EXPECT_NEAR(g.texture[corners[k]].y, c.corners[k].y, 1e-12) << k;
        }
        const Vector far = g.vertices[corners[3]];
        EXPECT_DOUBLE_EQ(far.x, 3);
        EXPECT_DOUBLE_EQ(far.y, 5);
        EXPECT_EQ(g.normals[5].z, 2);  // kept as given
        const MeshFace first = g.faces[0], second = g.faces[1];
        // Taking bit k as the edge from corner k to the next one, 5 and 3 leave out just the
        // diagonal between vertices 1 and 3, which the two triangles of a cell share.
        EXPECT_EQ(first.edges, 5);
        EXPECT_EQ(second.edges, 3);
        EXPECT_EQ((std::vector<int>{first.v[0], first.v[1], first.v[2]}), (std::vector<int>{0, 1, 3}));
        EXPECT_EQ((std::vector<int>{second.v[0], second.v[1], second.v[2]}), (std::vector<int>{1, 4, 3}));
        EXPECT_GT(g.FacetNormal(first).z, 0);
        EXPECT_GT(g.FacetNormal(second).z, 0);
    }
    // A face without columns or rows would divide by zero.
    scene.ClearMeshGeometry(m);
    CuMapInt map = {0, 1, 0, 1, 0};
    scene.BlastBoxSide(m, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0, 3, map);
    scene.BlastPyrSide(m, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2, 0, map);
    // Both calls must return before adding their first vertex, so the count is still that of the
    // cleared mesh.
    EXPECT_EQ(scene.GetCount(4, m, kMeshVertices), 0);
}

TEST_F(FlatPrimitives, APyramidNarrowsToOneApexCopyPerTriangle) {
    ASSERT_EQ(scene.AnalyBlast(m, 1, 1), 1);
    const MeshGeometry g(scene, m);
    g.ExpectSound();
    // Four sides of (nu + 1)(nz + 1) - 1 vertices and 2 nu (nz - 1) + nu facets, and the base grid.
    EXPECT_EQ(g.vertices.size(), 2u * (9 * 7 - 1) + 2u * (5 * 7 - 1) + 9 * 5);
    EXPECT_EQ(g.faces.size(), 2u * (80 + 8) + 2u * (40 + 4) + 2 * 8 * 4);
    ExpectBox({-0.5, -0.5, 0}, {0.5, 0.5, 1});
    ExpectFullTextureRange();
    ExpectFacetsFaceTheirNormals(g);

    // Counting uses from the facets catches both an apex copy that no triangle uses (0) and one
    // that two triangles share (2).
    std::vector<int> apexUses(g.vertices.size(), 0);
    for (const MeshFace& f : g.faces)
        for (int v : f.v)
            if (g.vertices[v].z == 1) ++apexUses[v];
    int apexCopies = 0;
    for (size_t v = 0; v < g.vertices.size(); ++v) {
        if (g.vertices[v].z != 1) continue;
        ++apexCopies;
        EXPECT_EQ(apexUses[v], 1) << v;
        EXPECT_EQ(g.vertices[v].x, 0);
        EXPECT_EQ(g.vertices[v].y, 0);
        // The middle of the outer edge of its arm of the cross.
        const QvPoint t = g.texture[v];
        const bool middleOfEdge = (std::fabs(t.x - 0.5) < 1e-12 && (t.y < 1e-12 || t.y > 1 - 1e-12)) ||
                                  (std::fabs(t.y - 0.5) < 1e-12 && (t.x < 1e-12 || t.x > 1 - 1e-12));
        EXPECT_TRUE(middleOfEdge) << t.x << ", " << t.y;
    }
    EXPECT_EQ(apexCopies, 8 + 8 + 4 + 4);

    // The base is the last grid: 9 x 5 vertices in the middle of the texture.
    QvPoint lo = {1, 1}, hi = {0, 0};
    for (size_t v = g.vertices.size() - 45; v < g.vertices.size(); ++v) {
        lo = {std::min(lo.x, g.texture[v].x), std::min(lo.y, g.texture[v].y)};
        hi = {std::max(hi.x, g.texture[v].x), std::max(hi.y, g.texture[v].y)};
    }
    // The unfolded cross is 6 + 8 + 6 = 20 segments wide and 6 + 4 + 6 = 16 high. The base lies
    // behind the first arm of 6 in both directions, so it spans 6 to 14 and 6 to 10.
    EXPECT_NEAR(lo.x, 6.0 / 20, 1e-12);
    EXPECT_NEAR(hi.x, 14.0 / 20, 1e-12);
    EXPECT_NEAR(lo.y, 6.0 / 16, 1e-12);
    EXPECT_NEAR(hi.y, 10.0 / 16, 1e-12);
}

TEST_F(FlatPrimitives, APyramidSideOfOneRowIsOnlyItsApexFan) {
    CuMapInt map = {0, 1, 0, 1, 0};
    scene.BlastPyrSide(m, {-0.5, -0.5, 0}, {0, -2, 1}, {1, 0, 0}, 2, 1, map);
    const MeshGeometry g(scene, m);
    g.ExpectSound();
    ASSERT_EQ(g.vertices.size(), 5u);
    ASSERT_EQ(g.faces.size(), 2u);
    for (const MeshFace& f : g.faces) EXPECT_EQ(f.edges, 7);
    // Vertices 0 to 2 form the lower row, and 3 and 4 are the apex copies, so the second triangle
    // ends at 4.
    EXPECT_EQ((std::vector<int>{g.faces[1].v[0], g.faces[1].v[1], g.faces[1].v[2]}),
              (std::vector<int>{1, 2, 4}));
    // The normal (0, -2, 1) has length sqrt(5) and is stored at unit length here, whereas
    // BlastBoxSide keeps the length it is given.
    EXPECT_NEAR(g.normals[0].y, -2 / std::sqrt(5.0), 1e-12);
    ExpectFacetsFaceTheirNormals(g);
}

TEST_F(FlatPrimitives, APlaneTakesItsCountsFromTheMeshRoundedTiesToEven) {
    SetCounts(2, 3, 0);
    ASSERT_EQ(scene.AnalyBlast(m, 2, 0), 1);
    MeshGeometry g(scene, m);
    g.ExpectSound();
    EXPECT_EQ(g.vertices.size(), 12u);
    EXPECT_EQ(g.faces.size(), 12u);
    EXPECT_EQ(Datum(kMeshSegments).y, 3);
    ExpectBox({-0.5, -0.5, 0}, {0.5, 0.5, 0});
    ExpectFullTextureRange();
    ExpectFacetsFaceTheirNormals(g);
    for (const Vector& n : g.normals) EXPECT_EQ(n.z, 1);

    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, which gives 3 x 5 vertices.
    // A plane has no use for the third count, so neither 0 nor -7 stops it.
    SetCounts(2.5, 3.5, -7);
    ASSERT_EQ(scene.AnalyBlast(m, 2, 0), 1);
    EXPECT_EQ(MeshGeometry(scene, m).vertices.size(), 3u * 5);
}

TEST_F(FlatPrimitives, KindsAndCountsThatBuildNothingLeaveTheMeshAlone) {
    ASSERT_EQ(scene.AnalyBlast(m, 2, 1), 1);
    const size_t vertices = MeshGeometry(scene, m).vertices.size();
    for (int kind : {-1, 6, 7, 9, 10, 12, 14}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(scene.AnalyBlast(m, kind, 1), 0);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One bad count is enough to refuse the build: zero, negative, 0.4 which rounds to zero, not a
    // number, far too large, and 1001 as a smaller value that is still too many.
    const double kCounts[][3] = {{0, 4, 6}, {8, -1, 6}, {8, 4, 0.4}, {nan, 4, 6}, {8, 1e12, 6}, {1001, 4, 6}};
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c[0]);
        SetCounts(c[0], c[1], c[2]);
        EXPECT_EQ(scene.AnalyBlast(m, 0, 0), 0);
    }
    // Kind 2 and its vertices come from the plane built at the start, so a refused build must give
    // up before it clears or writes them.
    EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), 2);
    EXPECT_EQ(MeshGeometry(scene, m).vertices.size(), vertices);
    EXPECT_EQ(scene.AnalyBlast(m + 1, 0, 1), 0);
}

TEST_F(FlatPrimitives, ARebuildReplacesTheGeometryAndUndoesAsOneStep) {
    ASSERT_EQ(scene.AnalyBlast(m, 2, 1), 1);
    scene.Accept("plane");
    ASSERT_EQ(scene.AnalyBlast(m, 0, 1), 1);
    EXPECT_EQ(MeshGeometry(scene, m).vertices.size(), 286u);
    scene.Accept("box");
    // Undoing the box brings back the plane's geometry, its kind and its stored counts together; a
    // build that spread its writes over several steps would return just a part of them.
    ASSERT_EQ(scene.UndoStep(), 1);
    const MeshGeometry g(scene, m);
    EXPECT_EQ(g.vertices.size(), 13u * 13);
    EXPECT_EQ(g.faces.size(), 2u * 12 * 12);
    EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), 2);
    EXPECT_EQ(Datum(kMeshSegments).x, 12);
}

}  // namespace
