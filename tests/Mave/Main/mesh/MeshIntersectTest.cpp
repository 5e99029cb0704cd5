/*
 * Checks MeshIntersect, MeshNormal and MixingCoefficients against answers worked out by hand or by
 * a closed formula. Ray tests generate a primitive with AnalyBlast or set vertices and facets
 * directly, then compare distance, normal and facet index. Distances count in lengths of the
 * direction vector, and -1 stands for a miss. Output variables start from impossible values, so a
 * test can tell an output left untouched from one that was written. The global city_models is
 * shared between tests, so the fixture puts it back to 0 after each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MixingCoefficients.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "MeshScene.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

void ExpectNear(const Vector& got, const Vector& want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

struct Hit {
    double distance;
    Vector normal;
    int facet;
};

class MeshRays : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends the test early, so a city_models of 1 cannot leak into the
    // next test.
    void TearDown() override { city_models = 0; }
    Hit Cast(const Vector& origin, const Vector& direction, Pint camera = -1) {
        // The 7s and -7 are no possible unit normal or facet index; after a miss they show that
        // nothing was stored.
        Hit h = {0, {7, 7, 7}, -7};
        h.distance = scene.MeshIntersect(m, 0, camera, origin, direction, &h.normal, &h.facet);
        return h;
    }
    void SetVec(int field, const Vector& v) { scene.Set(DT_VEC, &v, sizeof v, kMeshRoot, m, field); }

    // Must stay declared before m, whose initializer calls scene.NewMesh(); members are
    // initialized in declaration order.
    MeshScene scene;
    Mint m = scene.NewMesh();
};

// Where a ray from outside first meets the box [lo, hi], by slabs; -1 when it does not.
double SlabDistance(const Vector& o, const Vector& d, const Vector& lo, const Vector& hi) {
    // Starting at 0 discards the part behind the origin, so an origin inside the box yields 0
    // rather than a negative entry.
    double enter = 0, leave = 1e300;
    const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, los[3] = {lo.x, lo.y, lo.z},
                 his[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; ++k) {
        // A zero direction component gives infinities: of opposite sign between the planes, which
        // change nothing, or of equal sign outside them, which force a miss. An origin exactly on
        // the lower plane makes a 0/0, a NaN. Every comparison with it is false, so with this
        // argument order std::max and std::min keep the old enter and leave; the edge ray at y =
        // -0.5 relies on that.
        const double a = (los[k] - os[k]) / ds[k], b = (his[k] - os[k]) / ds[k];
        enter = std::max(enter, std::min(a, b));
        leave = std::min(leave, std::max(a, b));
    }
    // From (0, 0, 5) along (0, 0, -1) the z planes give 5 and 4, so the ray enters at 4 and leaves
    // at 5.
    return enter <= leave ? enter : -1;
}

TEST_F(MeshRays, KnownHitsOnABoxInBothPrecisions) {
    for (int precise : {0, 1}) {
        SCOPED_TRACE(precise);
        city_models = precise;
        MeshScene own;
        // A fresh scene per pass, made after city_models is set; the fixture's own scene was
        // created before the loop.
        const Mint box = own.NewMesh();
        ASSERT_EQ(own.AnalyBlast(box, 0, 1), 1);  // [-0.5, 0.5] x [-0.5, 0.5] x [0, 1]
        const double tol = precise ? 1e-12 : 1e-6;
        // The distance is the multiple of the direction, not a length: from z = 5 along (0, 0, -2)
        // the top at z = 1 is reached at 2, although 4 units were travelled.
        const struct {
            const char* name;
            Vector origin, direction;
            double distance;  // -1: a miss
            Vector normal;    // up to sign
        } kCases[] = {
            {"through a vertex of six facets", {0, 0, 5}, {0, 0, -1}, 4, {0, 0, 1}},
            {"inside a facet, from below the face", {0.03, 0.07, -2}, {0, 0, 1}, 2, {0, 0, 1}},
            {"a long direction counts in its lengths", {0.03, 0.07, 5}, {0, 0, -2}, 2, {0, 0, 1}},
            {"from inside", {0.1, 0.2, 0.5}, {1, 0, 0}, 0.4, {1, 0, 0}},
            {"along a shared edge of two sides", {-2, -0.5, 0.3}, {1, 0, 0}, 1.5, {1, 0, 0}},
            {"parallel to the top, meeting a side on its rim", {-2, 0.1, 1}, {1, 0, 0}, 1.5, {1, 0, 0}},
            {"origin on a face", {0.1, 0.1, 1}, {0, 0, 1}, 0, {0, 0, 1}},
            {"parallel above the top", {-2, 0.1, 1.5}, {1, 0, 0}, -1, {}},
            {"pointing away", {0, 0, 5}, {0, 0, 1}, -1, {}},
            {"passing beside", {2, 0, 0.5}, {0, 1, 0}, -1, {}},
            {"beyond 1e10", {0, 0, 2e10}, {0, 0, -1}, -1, {}},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            Vector normal = {7, 7, 7};
            int facet = -7;
            const double t = own.MeshIntersect(box, 0, -1, c.origin, c.direction, &normal, &facet);
            if (c.distance < 0) {
                EXPECT_EQ(t, -1.0);
                EXPECT_EQ(facet, -7) << "outputs untouched";
                EXPECT_EQ(normal.x, 7);
                continue;
            }
            EXPECT_NEAR(t, c.distance, tol);
            // Only the range is checked, because a ray through a vertex or an edge meets several
            // facets at once and any of them would do.
            EXPECT_GE(facet, 0);
            // The dot product of two unit vectors is 1 or -1 when they are parallel, so its
            // absolute value ignores which way the normal points.
            const double along = normal.x * c.normal.x + normal.y * c.normal.y + normal.z * c.normal.z;
            EXPECT_NEAR(std::fabs(along), 1, tol);
        }
    }
}

TEST_F(MeshRays, CylinderCapsAndSidesAndTheMeshPlacement) {
    ASSERT_EQ(scene.AnalyBlast(m, 4, 1), 1);  // radius 0.5, z from 0 to 1, 24 sides
    Hit h = Cast({0, 0, 3}, {0, 0, -1});
    EXPECT_NEAR(h.distance, 2, 1e-6) << "the centre vertex of the top cap's fan";
    // The expected z takes its sign from the result, so either orientation passes.
    ExpectNear(h.normal, {0, 0, h.normal.z > 0 ? 1.0 : -1.0}, 1e-6);
    h = Cast({-3, 0, 0.5}, {1, 0, 0});
    EXPECT_GE(h.distance, 2.5 - 1e-6);
    // A flat side lies between 0.5 cos(7.5 deg) = 0.4957 and 0.5 from the axis, so the hit falls
    // between 2.5 and about 2.5043 wherever the facets start. Their normals are at most 7.5
    // degrees off the x axis.
    EXPECT_LE(h.distance, 3 - 0.5 * std::cos(M_PI / 24) + 1e-6);
    EXPECT_GT(std::fabs(h.normal.x), std::cos(M_PI / 24) - 1e-6);

    // Scaled (2, 1, 3), turned a quarter about z and lifted by 1: the top is at z = 4, the side facing
    // -y in world is the scaled x side, at |y| between 0.5 cos(7.5 deg) * 2 and 1.
    SetVec(kMeshScale, {2, 1, 3});
    const Transform placed = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 1}};
    scene.Set(DT_XFM, &placed, sizeof placed, kMeshRoot, m, kMeshTransform);
    h = Cast({0.1, 0.1, 10}, {0, 0, -1});
    // The scale applies before the lift: 1 * 3 + 1 = 4, and 10 - 4 = 6. Lifting first would put
    // the top at 6.
    EXPECT_NEAR(h.distance, 6, 1e-5);
    h = Cast({0, -5, 2}, {0, 1, 0});
    EXPECT_GE(h.distance, 4 - 1e-5);
    EXPECT_LE(h.distance, 5 - std::cos(M_PI / 24) + 1e-5);
    // Normals scale by the inverse: (cos 7.5, sin 7.5) becomes (0.4957, 0.1305), whose normalized
    // main component is about 0.967, just above the limit.
    EXPECT_GT(std::fabs(h.normal.y), 0.96) << "a facet beside the extreme of the ellipse";
}

TEST_F(MeshRays, ASphereIsHitOnItsFacetsNearTheRadius) {
    ASSERT_EQ(scene.AnalyBlast(m, 3, 1), 1);  // centre (0, 0, 0.5), radius 0.5
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 50; ++i) {
        const Vector d = {unit(random), unit(random), unit(random)};
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Starts 3 units from the centre and aims at it, so a true sphere would be met after
        // exactly 2.5.
        const Vector out = {-3 * d.x / length, -3 * d.y / length, 0.5 - 3 * d.z / length};
        const Hit h = Cast(out, d);
        ASSERT_GT(h.distance, 0);
        // d is not normalized, so the returned multiple is turned back into a length.
        const double travelled = h.distance * length;
        EXPECT_GE(travelled, 2.5 - 1e-9);
        // A facet may sink below the sphere by 0.5 * (1 - cos 15 deg), about 0.017.
        EXPECT_LE(travelled, 2.5 + 0.5 * (1 - std::cos(M_PI / 12)) + 1e-6);
    }
    EXPECT_EQ(Cast({0.2, 0.2, 0.5}, {1, 0, 0}).distance > 0, true) << "from inside";
}

TEST_F(MeshRays, RandomRaysMeetAFineBoxWhereTheSlabsSayForAnyPool) {
    const Vector counts = {60, 60, 60};
    // The segment counts have to be set before AnalyBlast, which builds the facets from them; two
    // triangles for each of 60 x 60 cells on six faces make 43200.
    SetVec(kMeshSegments, counts);
    ASSERT_EQ(scene.AnalyBlast(m, 0, 0), 1);
    ASSERT_GT(scene.GetCount(kMeshRoot, m, kMeshFacets), 40000);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<std::pair<Vector, Vector>> rays;
    for (int i = 0; i < 40; ++i) {
        // The target lies strictly inside the box, so each ray kept below must hit. It sits at
        // multiple 1 of the direction.
        const Vector target = {0.4 * unit(random), 0.4 * unit(random), 0.5 + 0.4 * unit(random)};
        const Vector origin = {3 * unit(random), 3 * unit(random), 0.5 + 3 * unit(random)};
        // From inside, the mesh reports the exit while SlabDistance reports 0, so the two could
        // not be compared.
        if (SlabDistance(origin, {target.x - origin.x, target.y - origin.y, target.z - origin.z},
                         {-0.5, -0.5, 0}, {0.5, 0.5, 1}) <= 0)
            continue;  // started inside
        rays.push_back({origin, {target.x - origin.x, target.y - origin.y, target.z - origin.z}});
    }
    rays.push_back({{0, 0, 5}, {0, 0, -1}});     // a vertex of six facets
    rays.push_back({{-2, -0.5, 0.5}, {1, 0, 0}});  // along an edge: ties between facets
    std::vector<Hit> reference;
    ForEachPool([&](PoolKind kind) {
        SCOPED_TRACE(PoolName(kind));
        for (size_t i = 0; i < rays.size(); ++i) {
            const Hit h = Cast(rays[i].first, rays[i].second);
            const double want = SlabDistance(rays[i].first, rays[i].second, {-0.5, -0.5, 0}, {0.5, 0.5, 1});
            ASSERT_NEAR(h.distance, want, 1e-6) << i;
            // A unit normal whose largest component is 1 lies along an axis; this also holds at an
            // edge, where either face may win.
            const double axis = std::max({std::fabs(h.normal.x), std::fabs(h.normal.y), std::fabs(h.normal.z)});
            EXPECT_NEAR(axis, 1, 1e-6) << "a face of the box: " << i;
            // The run without a pool supplies the reference, so it has to come before the other
            // kinds, which index into it.
            if (kind == PoolKind::kNone) {
                reference.push_back(h);
                continue;
            }
            // Exact equality is intended: neither rounding nor the choice between tied facets may
            // depend on how the work is split.
            EXPECT_EQ(h.distance, reference[i].distance) << i;
            EXPECT_EQ(h.facet, reference[i].facet) << i;
            EXPECT_EQ(h.normal.x, reference[i].normal.x) << i;
            EXPECT_EQ(h.normal.y, reference[i].normal.y) << i;
            EXPECT_EQ(h.normal.z, reference[i].normal.z) << i;
        }
    });
}

TEST_F(MeshRays, DamagedFacetsAndEmptyMeshesMiss) {
    EXPECT_EQ(Cast({0, 0, 1}, {0, 0, -1}).distance, -1.0) << "no geometry";
    EXPECT_EQ(scene.MeshIntersect(9, 0, -1, {0, 0, 1}, {0, 0, -1}, nullptr, nullptr), -1.0) << "no mesh";
    const Vector v[3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) scene.Set(DT_VEC, &v[i], sizeof v[i], kMeshRoot, m, kMeshVertices, i);
    // Corner 3 is one past the last of the three vertices, so this facet must be skipped rather
    // than read.
    const MeshFace bad = {7, {0, 1, 3}};
    scene.Set(DT_FACE, &bad, sizeof bad, kMeshRoot, m, kMeshFacets, 0);
    EXPECT_EQ(Cast({0, 0, 1}, {0, 0, -1}).distance, -1.0);
    // Stored beside the damaged facet, which still occupies index 0; the hit must therefore report
    // facet 1.
    const MeshFace good = {7, {0, 1, 2}};
    scene.Set(DT_FACE, &good, sizeof good, kMeshRoot, m, kMeshFacets, 1);
    const Hit h = Cast({0, 0, 1}, {0, 0, -1});
    EXPECT_EQ(h.distance, 1.0);
    EXPECT_EQ(h.facet, 1);
}

TEST(MixingCoefficients, CornersCentroidAndADegenerateTriangle) {
    const Vector a = {0, 0, 0}, b = {2, 0, 1}, c = {0, 3, 0};
    Vector w;
    ASSERT_EQ(MixingCoefficients(a, b, c, a, &w), 1);
    ExpectNear(w, {1, 0, 0}, 1e-12);
    // The point is (a + b + c) / 3, hence equal weights.
    ASSERT_EQ(MixingCoefficients(a, b, c, {2 / 3.0, 1, 1 / 3.0}, &w), 1);
    ExpectNear(w, {1 / 3.0, 1 / 3.0, 1 / 3.0}, 1e-12);
    const Vector p = {1, 2, 3};
    // Three equal corners span no area, yet the call still returns 1 and shares the weight
    // equally.
    ASSERT_EQ(MixingCoefficients(p, p, p, p, &w), 1);
    ExpectNear(w, {1 / 3.0, 1 / 3.0, 1 / 3.0}, 1e-12);
}

TEST_F(MeshRays, NormalsAreFlatOrBlendedFromTheScaledVertexNormals) {
    const Vector v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) scene.Set(DT_VEC, &v[i], sizeof v[i], kMeshRoot, m, kMeshVertices, i);
    const MeshFace f = {7, {0, 1, 2}};
    scene.Set(DT_FACE, &f, sizeof f, kMeshRoot, m, kMeshFacets, 0);
    SetVec(kMeshScale, {2, 1, 1});
    Vector w = {9, 9, 9};
    ExpectNear(scene.MeshNormal(m, 0, 0, {0.5, 0.2, 0}, &w), {0, 0, 1}, 1e-12);
    EXPECT_EQ(w.x, 9) << "no vertex normals: weights untouched";

    const Vector tilted = {1, 1, 0};
    for (int i = 0; i < 3; ++i) scene.Set(DT_VEC, &tilted, sizeof tilted, kMeshRoot, m, kMeshNormals, i);
    // The normal (1, 1, 0) is divided by the scale (2, 1, 1) to (0.5, 1, 0), then normalized to
    // (1, 2, 0) / sqrt(5).
    ExpectNear(scene.MeshNormal(m, 0, 0, {0.5, 0.2, 0}, &w), {1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0}, 1e-12);
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-12);
    // Weights refer to the scaled triangle, whose second corner is at x = 2: 0.5 / 2 = 0.25 for
    // it, 0.2 for the third, and the remaining 0.55 for the first.
    ExpectNear(w, {1 - 0.25 - 0.2, 0.25, 0.2}, 1e-12);

    // A point off the plane is projected first; a corner's weights are that corner's.
    const Vector n0 = {0, 0, 1};
    scene.Set(DT_VEC, &n0, sizeof n0, kMeshRoot, m, kMeshNormals, 0);
    ExpectNear(scene.MeshNormal(m, 0, 0, {0, 0, 5}, &w), {0, 0, 1}, 1e-9);
    ExpectNear(w, {1, 0, 0}, 1e-9);

    // Deformed by a hierarchy: flat, even with vertex normals.
    scene.SetMeshObject(m, 0);
    const RUID child = scene.GetRUID(kMeshObjectRoot, 1, 58);
    scene.Set(DT_RUID, &child, sizeof child, kMeshObjectRoot, 0, 106, 0);
    ExpectNear(scene.MeshNormal(m, 0, 0, {0, 0, 5}, nullptr), {0, 0, 1}, 1e-12);
    // Refilled because the earlier blend wrote to w; the 9 must survive the flat path.
    w = {9, 9, 9};
    ExpectNear(scene.MeshNormal(m, 0, 0, {0.5, 0.2, 0}, &w), {0, 0, 1}, 1e-12);
    EXPECT_EQ(w.x, 9);
}

TEST(MeshRaysThroughALens, AnAnamorphicCameraSeesTheMeshStretched) {
    QvoI app{1, nullptr};
    app.NewScene();
    const Mint box = app.NewMesh();
    ASSERT_EQ(app.AnalyBlast(box, 0, 1), 1);
    app.SetObjXFKey(0, 0, {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}, 2, 63}, 1, -1);  // camera at the origin
    const Transform far = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, -10}};
    app.Set(DT_XFM, &far, sizeof far, kMeshRoot, box, kMeshTransform);  // z from -10 to -9
    const double nearClip = 0.1;
    app.Set(DT_DBL, &nearClip, sizeof nearClip, 0, 14);
    const Vector origin = {0, 0.6, 0}, direction = {0, 0, -1};
    EXPECT_EQ(app.MeshIntersect(box, 0, 0, origin, direction, nullptr, nullptr), -1.0)
        << "above the box without a lens";
    // Beyond the limit y is scaled by z / (z - d): 9 / 7 at the top (z = -9) for d = -2.
    app.SetObjAnamorphDistance(0, 0, -2);
    const double t = app.MeshIntersect(box, 0, 0, origin, direction, nullptr, nullptr);
    EXPECT_NEAR(t, 9, 1e-6) << "the top, stretched by 9 / 7, reaches y = 0.64";
    // With camera -1 the lens is ignored although its distance is still set, so the box keeps its
    // half height of 0.5 and the ray at 0.6 passes over it.
    EXPECT_EQ(app.MeshIntersect(box, 0, -1, origin, direction, nullptr, nullptr), -1.0) << "no camera";
}

}  // namespace
