/*
 * Builds primitives in a scene mesh through AnalyBlast and checks the resulting geometry: counts,
 * bounds, normals, winding, closedness and vertex order. A test sets the segment counts, or asks
 * for the defaults, builds, and then reads the lists into a MeshGeometry, a snapshot that has to
 * be taken again after a rebuild. Kinds are plain integers, among them 3 for the sphere and 8 for
 * the point matrix, which places a small octahedron at each grid point and has tests of its own at
 * the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "MeshGeometry.h"
#include "MeshScene.h"

namespace {

using PointKey = std::tuple<long long, long long, long long>;

// Rounds to a grid of 1e-9, so that copies of a corner differing only by rounding error share a
// key; comparing the doubles directly would show false gaps at seams.
PointKey Key(const Vector& p) {
    return {std::llround(p.x * 1e9), std::llround(p.y * 1e9), std::llround(p.z * 1e9)};
}

// Directed facet edges by corner positions whose reverse no facet has: none on a closed, consistently
// wound surface, whatever copies of seam and pole vertices it has.
std::vector<std::pair<Vector, Vector>> UnmatchedEdges(const MeshGeometry& g) {
    std::map<std::pair<PointKey, PointKey>, int> edges;
    for (const MeshFace& f : g.faces)
        for (int k = 0; k < 3; ++k) ++edges[{Key(g.vertices[f.v[k]]), Key(g.vertices[f.v[(k + 1) % 3]])}];
    std::vector<std::pair<Vector, Vector>> open;
    for (const MeshFace& f : g.faces) {
        for (int k = 0; k < 3; ++k) {
            const Vector &p = g.vertices[f.v[k]], &q = g.vertices[f.v[(k + 1) % 3]];
            const auto reverse = edges.find({Key(q), Key(p)});
            // A reverse edge used more than once is reported as well, so doubled facets do not
            // pass for a closed surface.
            if (reverse == edges.end() || reverse->second != 1) open.push_back({p, q});
        }
    }
    return open;
}

class CurvedPrimitives : public ::testing::Test {
  protected:
    void SetVec(int field, const Vector& v) { scene.Set(DT_VEC, &v, sizeof v, 4, m, field); }
    Vector Datum(int field) const {
        Vector v;
        ReadDatum(&scene, 4, m, field, &v, sizeof v);
        return v;
    }

    MeshScene scene;
    // Has to follow scene, because members are initialised in the order they are declared.
    Mint m = scene.NewMesh();
};

TEST_F(CurvedPrimitives, EachKindIsSoundOutwardAndClosedWhereItShouldBe) {
    const double hexY = 0.5 * std::sqrt(0.75);  // the y extent of a hexagon of radius 0.5
    // The counts are spelled out by rows. The sphere has 24 segments around and 12 up: 13 rows of
    // 25 vertices, the 25th closing the seam, less one in each pole row, make 323. Its facets are
    // 24 at each pole and 48 in each of the 10 bands between, 528 in all.
    const struct {
        const char* name;
        int kind;
        Vector counts;  // (0, 0, 0): the kind's defaults
        size_t vertices, faces;
        Vector lo, hi;
        bool isClosed;  // else open along its rim at z = 0, radius 0.5
    } kCases[] = {
        {"sphere", 3, {}, 13 * 25 - 2, 2 * 24 * 11, {-0.5, -0.5, 0}, {0.5, 0.5, 1}, true},
        {"cylinder", 4, {}, 17 * 25 - 2, 24 + 2 * 24 * 12 + 24, {-0.5, -0.5, 0}, {0.5, 0.5, 1}, true},
        {"cone", 5, {4, 1, 0}, 4 * 5 - 2, 8, {-0.5, -0.5, 0}, {0.5, 0.5, 1}, true},
        {"cone, 3 rows", 5, {8, 3, 0}, 6 * 9 - 2, 8 + 2 * 8 * 2 + 8, {-0.5, -0.5, 0}, {0.5, 0.5, 1}, true},
        {"disk", 11, {6, 2, 0}, 13, 6 + 12, {-0.5, -hexY, 0}, {0.5, hexY, 0}, false},
        {"dome", 13, {}, 7 * 25 - 1, 2 * 24 * 5 + 24, {-0.5, -0.5, 0}, {0.5, 0.5, 0.5}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool useDefaults = c.counts.x == 0;
        // The same mesh is rebuilt for each case, so counts from an earlier case stay stored. The
        // dome comes after the disk's 6 and 2 and must still get its defaults.
        if (!useDefaults) SetVec(kMeshSegments, c.counts);
        ASSERT_EQ(scene.AnalyBlast(m, c.kind, useDefaults), 1);
        EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), c.kind);
        const MeshGeometry g(scene, m);
        g.ExpectSound();
        EXPECT_EQ(g.vertices.size(), c.vertices);
        EXPECT_EQ(g.faces.size(), c.faces);

        const Vector lo = Datum(kMeshBoundMin), hi = Datum(kMeshBoundMax);
        EXPECT_NEAR(lo.x, c.lo.x, 1e-12);
        EXPECT_NEAR(lo.y, c.lo.y, 1e-12);
        EXPECT_NEAR(lo.z, c.lo.z, 1e-12);
        EXPECT_NEAR(hi.x, c.hi.x, 1e-12);
        EXPECT_NEAR(hi.y, c.hi.y, 1e-12);
        EXPECT_NEAR(hi.z, c.hi.z, 1e-12);

        for (const Vector& n : g.normals) ASSERT_NEAR(Dot(n, n), 1, 1e-12);
        for (const MeshFace& f : g.faces) {
            // Of the accepted masks, 7 has three bits set and 5 and 3 lack one each.
            EXPECT_TRUE(f.edges == 7 || f.edges == 5 || f.edges == 3) << f.edges;
            const Vector n = g.FacetNormal(f);
            // Ties the winding to the stored normals: a facet wound the wrong way gives a negative
            // product at its corners.
            for (int v : f.v) ASSERT_GT(Dot(n, g.normals[v]), 0) << v;
        }
        // A closed kind must yield no edges here. For the disk and the dome they may lie only on
        // the rim, where x² + y² is 0.5² = 0.25.
        for (const auto& edge : UnmatchedEdges(g)) {
            ASSERT_FALSE(c.isClosed);
            for (const Vector& p : {edge.first, edge.second}) {
                EXPECT_NEAR(p.z, 0, 1e-12);
                EXPECT_NEAR(p.x * p.x + p.y * p.y, 0.25, 1e-12);
            }
        }
    }
}

TEST_F(CurvedPrimitives, PolesSeamsAndRimsKeepTheirOwnCopies) {
    const int a = 24;
    ASSERT_EQ(scene.AnalyBlast(m, 3, 1), 1);
    MeshGeometry g(scene, m);
    // The south pole's copies carry u = j / a for j = 0..a-1, the north pole's for j = 1..a.
    for (int j = 0; j < a; ++j) {
        EXPECT_NEAR(g.texture[j].x, double(j) / a, 1e-12);
        EXPECT_EQ(g.texture[j].y, 0);
        const QvPoint north = g.texture[g.vertices.size() - a + j];
        EXPECT_NEAR(north.x, double(j + 1) / a, 1e-12);
        EXPECT_EQ(north.y, 1);
    }
    // The seam column repeats column 0's position with u = 1.
    const Vector first = g.vertices[a], seam = g.vertices[2 * a];
    EXPECT_EQ(first.x, seam.x);
    EXPECT_EQ(first.y, seam.y);
    EXPECT_EQ(g.texture[2 * a].x, 1);

    ASSERT_EQ(scene.AnalyBlast(m, 4, 1), 1);
    g = MeshGeometry(scene, m);
    for (int j = 0; j <= a; ++j) {
        // The cylinder starts with 24 copies of the bottom centre, then the cap's rim at 24 to 48
        // and the side's lowest row at 49 to 73. The two rows share positions but not normals,
        // which keeps the edge sharp when shaded.
        const int rim = a + j, side = 2 * a + 1 + j;
        EXPECT_EQ(g.vertices[rim].x, g.vertices[side].x);
        EXPECT_EQ(g.vertices[rim].y, g.vertices[side].y);
        EXPECT_EQ(g.vertices[rim].z, g.vertices[side].z);
        EXPECT_EQ(g.normals[rim].z, -1);
        EXPECT_EQ(g.normals[side].z, 0);
    }

    SetVec(kMeshSegments, {6, 2, 0});
    ASSERT_EQ(scene.AnalyBlast(m, 11, 0), 1);
    g = MeshGeometry(scene, m);
    EXPECT_EQ(g.texture[0].x, 0.5);
    EXPECT_EQ(g.texture[0].y, 0.5);
    // Vertex 0 is the centre and 1 to 6 the inner ring, so 7 opens the outer ring, at the
    // right-hand edge of the texture.
    EXPECT_EQ(g.texture[7].x, 1);
    EXPECT_EQ(g.texture[7].y, 0.5);
}

TEST_F(CurvedPrimitives, CountsTooSmallForASurfaceBuildNothing) {
    // The two cases of kind 8 test both ends of its range: 1 point along an axis is refused, and
    // so is 101.
    const struct {
        int kind;
        Vector counts;
    } kCases[] = {{3, {24, 1, 0}},  {3, {0, 12, 0}}, {4, {24, 0, 0}}, {5, {24, -3, 0}},
                  {11, {24, 0, 0}}, {13, {0, 6, 0}}, {8, {1, 2, 2}},  {8, {2, 2, 101}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        SetVec(kMeshSegments, c.counts);
        EXPECT_EQ(scene.AnalyBlast(m, c.kind, 0), 0);
        // A fresh mesh holds -1 as well, so a refused build leaves no primitive kind recorded.
        EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), -1);
    }
}

TEST_F(CurvedPrimitives, APointMatrixPlacesEqualLookingOctahedra) {
    const struct { Vector scale; } kCases[] = {{{1, 1, 1}}, {{1, 2, 4}}, {{-1, 0.5, 2}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.scale.y);
        SetVec(kMeshScale, c.scale);
        SetVec(kMeshSegments, {2, 2, 2});
        ASSERT_EQ(scene.AnalyBlast(m, 8, 0), 1);
        EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), 8);
        const MeshGeometry g(scene, m);
        // 2 * 2 * 2 points with 6 vertices and 8 facets each.
        ASSERT_EQ(g.vertices.size(), 48u);
        ASSERT_EQ(g.faces.size(), 64u);
        EXPECT_TRUE(g.normals.empty());
        EXPECT_TRUE(g.texture.empty());

        const Vector& s = c.scale;
        // The size grows with the length of the scale vector and is divided by each axis's own
        // scale below, so the octahedra look alike once the mesh is scaled. For scale (1, 2, 4)
        // the length is √21, about 4.58, and the y offset is half the x offset.
        const double scaled = PrefDouble(177) / 2 * std::sqrt(Dot(s, s));
        int point = 0;
        // The nesting follows the order of the points in the vertex list: x runs fastest, z
        // slowest.
        for (double z : {0.0, 1.0}) {
            for (double y : {-0.5, 0.5}) {
                for (double x : {-0.5, 0.5}) {
                    const Vector* p = &g.vertices[6 * point];
                    EXPECT_EQ(p[0].x, x);
                    EXPECT_EQ(p[0].y, y);
                    // Vertices 0 and 5 are the lower and upper tips. The factor 1.41 is close to
                    // √2, the distance of a middle corner offset by 1 in both x and y, so the
                    // shape is nearly regular.
                    EXPECT_NEAR(p[0].z, z - 1.41 * scaled / s.z, 1e-12);
                    EXPECT_NEAR(p[5].z, z + 1.41 * scaled / s.z, 1e-12);
                    EXPECT_NEAR((p[4].x - x) * s.x, scaled, 1e-12);
                    EXPECT_NEAR((p[4].y - y) * s.y, scaled, 1e-12);
                    EXPECT_NEAR(p[1].x + p[4].x, 2 * x, 1e-12);
                    ++point;
                }
            }
        }
        for (int f = 0; f < 64; ++f) {
            const MeshFace& face = g.faces[f];
            EXPECT_EQ(face.edges, 7);
            // Facet 17 belongs to point 2, whose vertices are 12 to 17.
            const int base = f / 8 * 6;
            for (int v : face.v) ASSERT_TRUE(v >= base && v < base + 6);
            // Outward in scaled space, where the octahedra are alike.
            const Vector& centre = g.vertices[base];
            const Vector n = g.FacetNormal(face);
            const Vector& corner = g.vertices[face.v[0]];
            const double outward = (n.x * (corner.x - centre.x) + n.y * (corner.y - centre.y)) +
                                   n.z * (corner.z - (centre.z + 1.41 * scaled / s.z));
            // A scale with a negative product mirrors the mesh and reverses its winding, so the
            // sign is corrected by that product; (-1, 0.5, 2) gives -1.
            EXPECT_GT(outward * s.x * s.y * s.z, 0) << f;
        }
    }
}

TEST_F(CurvedPrimitives, APointMatrixIsOneEditPerList) {
    // Closes the step that created the mesh, so that the undo below takes back only the matrix and
    // m still exists.
    scene.Accept("mesh");
    ASSERT_EQ(scene.AnalyBlast(m, 8, 1), 1);
    EXPECT_EQ(scene.GetCount(4, m, kMeshVertices), 6000);
    EXPECT_EQ(scene.GetCount(4, m, kMeshFacets), 8000);
    // The defaults give 1000 octahedra. Recording vertices and facets one by one would take 14000
    // entries, so a count below 100 shows that the lists are written in bulk.
    EXPECT_LT(scene.pending.count, 100);
    scene.Accept("matrix");
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(4, m, kMeshVertices), 0);
    EXPECT_EQ(scene.GetI(4, m, kMeshPrimitive), -1);

    // A zero scale on x would make the division by the axis scale infinite; the build must still
    // succeed with finite vertices.
    SetVec(kMeshScale, {0, 1, 1});
    ASSERT_EQ(scene.AnalyBlast(m, 8, 1), 1);
    for (const Vector& v : MeshGeometry(scene, m).vertices)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

}  // namespace
