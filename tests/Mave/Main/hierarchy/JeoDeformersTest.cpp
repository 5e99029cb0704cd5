#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HierarchyScene.h"
#include "Mave/Main/hierarchy/BoneVtxList.h"
#include "Mave/Main/mesh/GMCache.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Vector3f.h"
#include "Mave/Main/prefs/LivePrefs.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// (x, y) turned by a about the point (cx, cy); z kept.
Vector TurnZ(const Vector& p, double a, double cx = 0, double cy = 0) {
    const double x = p.x - cx, y = p.y - cy;
    return {cx + x * std::cos(a) - y * std::sin(a), cy + x * std::sin(a) + y * std::cos(a), p.z};
}

Transform TurnAbout(double a, double cx) {
    Transform t;
    t.fromRotation({0, 0, a}, 0);
    const Vector at = TurnZ({0, 0, 0}, a, cx, 0);
    t.t[0] = at.x;
    t.t[1] = at.y;
    t.t[2] = 0;
    return t;
}

// A two-bone arm: object p owns a mesh of five vertices along x from 0 to 2; its child a (the upper
// arm, no mesh) moves vertices 0 to 2, and a's child b (the forearm, no mesh, resting at x = 1 in a)
// moves vertices 3 and 4. At frame 4 the upper arm is turned by upper about the origin and the forearm
// by fore about the elbow; frame 0 is the rest pose.
class Arm : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.Link(p, a);
        scene.Link(a, b);
        m = scene.AttachMesh(p);
        scene.SetVertices(m, rest);
        Transform elbow = TurnAbout(0, 0);
        elbow.t[0] = 1;
        scene.SetRest(b, elbow);
        scene.SetInfluence(a, m, {0, 1, 2}, {});
        scene.SetInfluence(b, m, {3, 4}, {});
        for (Pint o : {p, a}) scene.SetPath(o, 0, TurnAbout(0, 0));
        scene.SetPath(b, 0, elbow);
        scene.SetPath(p, 4, TurnAbout(0, 0));
        scene.SetPath(a, 4, TurnAbout(upper, 0));
        scene.SetPath(b, 4, TurnAbout(fore, 0) * elbow * TurnAbout(upper, 0));
    }
    void TearDown() override { city_models = 0; }

    void Kind(int kind) { scene.Put(p, 114, kind); }
    // The hand-computed bent arm.
    Vector Bent(int i) const {
        const Vector r = rest[i];
        return i <= 2 ? TurnZ(r, upper) : TurnZ(TurnZ(r, fore, 1, 0), upper);
    }
    std::vector<Vector> Deformed(int frame) {
        std::vector<Vector> v = rest;
        EXPECT_EQ(scene.DeformMesh(0, m, frame, v.data(), static_cast<int>(v.size())), 1);
        return v;
    }

    HierarchyScene scene;
    const Pint p = scene.objects[0], a = scene.objects[1], b = scene.objects[2];
    Mint m = -1;
    const std::vector<Vector> rest = {{0, 0.1, 0}, {0.5, 0.1, 0.2}, {1, 0, 0}, {1.5, -0.1, 0}, {2, 0.1, 0.3}};
    const double upper = 30 * kPi / 180, fore = 90 * kPi / 180;
};

void ExpectNear(const Vector& got, const Vector& want, double tolerance, const char* what = "") {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(Arm, TheGeometryCacheHoldsTheBentArmInBothPrecisions) {
    Kind(1);
    // The tip, by hand: (2, 0.1) about the elbow by 90 degrees is (0.9, 1), then by 30 degrees about
    // the origin (0.9 cos 30 - sin 30, 0.9 sin 30 + cos 30).
    ExpectNear(Bent(4), {0.27942286340599, 1.31602540378444, 0.3}, 1e-12);
    for (int precise : {0, 1}) {
        SCOPED_TRACE(precise);
        city_models = precise;
        for (int frame : {0, 4}) {
            GMCache* cache = scene.GetGMCache(m, frame);
            ASSERT_NE(cache, nullptr);
            ASSERT_TRUE(cache->LoadVertices(1));
            EXPECT_EQ(cache->frame, frame);
            for (int i = 0; i < 5; ++i) {
                const Vector want = frame == 0 ? rest[i] : Bent(i);
                const Vector got = precise ? Vector{cache->verticesD[3 * i], cache->verticesD[3 * i + 1],
                                                    cache->verticesD[3 * i + 2]}
                                           : Vector{cache->verticesF[3 * i], cache->verticesF[3 * i + 1],
                                                    cache->verticesF[3 * i + 2]};
                ExpectNear(got, want, precise ? 1e-12 : 1e-6);
            }
        }
    }
}

// The surface queries read the bent arm: the flat normal of a facet over the elbow, with vertex normals
// present (a deformed mesh leaves them out).
TEST_F(Arm, TheNormalOfADeformedFacetIsTheBentFacetsFlatNormal) {
    Kind(1);
    city_models = 1;
    const MeshFace elbow = {0, {2, 3, 4}};
    scene.Set(DT_FACE, &elbow, sizeof elbow, kMeshRoot, m, kMeshFacets, 0);
    // The influence lists are made again for the mesh with its facet.
    scene.SetInfluence(a, m, {0, 1, 2}, {});
    scene.SetInfluence(b, m, {3, 4}, {});
    const Vector up = {0, 0, 1};
    for (int i = 0; i < 5; ++i) scene.Set(DT_VEC, &up, sizeof up, kMeshRoot, m, kMeshNormals, i);
    auto flat = [](const Vector& a, const Vector& b, const Vector& c) {
        const Vector e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
        const Vector n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return Vector{n.x / length, n.y / length, n.z / length};
    };
    for (int frame : {0, 4}) {
        SCOPED_TRACE(frame);
        const Vector a = frame ? Bent(2) : rest[2], b = frame ? Bent(3) : rest[3],
                     c = frame ? Bent(4) : rest[4];
        const Vector centre = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        Vector w = {9, 9, 9};
        ExpectNear(scene.MeshNormal(m, 0, frame, centre, &w), flat(a, b, c), 1e-9);
        EXPECT_EQ(w.x, 9);
    }
}

TEST_F(Arm, EveryDeformerLeavesTheRestPoseAlone) {
    for (int kind : {0, 1, 2}) {
        Kind(kind);
        const std::vector<Vector> v = Deformed(0);
        for (int i = 0; i < 5; ++i) ExpectNear(v[i], rest[i], 1e-12);
    }
}

TEST_F(Arm, BoneWeightsBlendAndDescendantsTakePriority) {
    Kind(1);
    // Vertex 4: the elbow and the forearm both claim it; vertex 3: the forearm with weight 0.5; vertex 2:
    // the upper arm with 0.8 and the forearm with 0.6; vertex 1: the upper arm with 1 and the forearm with 1.
    scene.SetInfluence(a, m, {2, 1, 4}, {0.8f, 1, 1});
    scene.SetInfluence(b, m, {1, 2, 3, 4}, {1, 0.6f, 0.5f, 0.5f});
    const std::vector<Vector> v = Deformed(4);
    auto mix = [](const Vector& x, double wx, const Vector& y, double wy) {
        return Vector{x.x * wx + y.x * wy, x.y * wx + y.y * wy, x.z * wx + y.z * wy};
    };
    const auto upperOf = [&](int i) { return TurnZ(rest[i], upper); };
    const auto foreOf = [&](int i) { return TurnZ(TurnZ(rest[i], fore, 1, 0), upper); };
    ExpectNear(v[0], rest[0], 1e-12);
    ExpectNear(v[1], foreOf(1), 1e-7, "a child with weight 1 alone");
    ExpectNear(v[2], mix(upperOf(2), 0.4, foreOf(2), 0.6), 1e-7, "the parent fills what the child leaves");
    ExpectNear(v[3], mix(foreOf(3), 0.5, rest[3], 0.5), 1e-7, "half moved, half at rest");
    ExpectNear(v[4], mix(upperOf(4), 0.5, foreOf(4), 0.5), 1e-7, "0.5 and 0.5 from parent and child");
}

TEST_F(Arm, SiblingBonesAverageByTheirWeights) {
    Kind(1);
    // b becomes a second child of p, turned about the origin by fore, next to a.
    scene.Delete(1, 3, a, 106, 0);
    scene.SetRest(b, TurnAbout(0, 0));
    scene.AddChild(p, b);
    scene.SetParent(b, p);
    scene.SetPath(b, 4, TurnAbout(fore, 0));
    scene.SetInfluence(a, m, {4}, {0.5f});
    scene.SetInfluence(b, m, {4}, {1.0f});
    const std::vector<Vector> v = Deformed(4);
    const Vector x = TurnZ(rest[4], upper), y = TurnZ(rest[4], fore);
    ExpectNear(v[4], {(0.5 * x.x + y.x) / 1.5, (0.5 * x.y + y.y) / 1.5, (0.5 * x.z + y.z) / 1.5}, 1e-7);
}

TEST_F(Arm, OverlappingElementsAddTheirDisplacements) {
    Kind(2);
    scene.SetInfluence(a, m, {0, 1, 2, 3}, {1, 1, 1, 1});
    scene.SetInfluence(b, m, {3, 4}, {0.5f, 1});
    const std::vector<Vector> v = Deformed(4);
    const auto moveOfUpper = [&](int i) { return TurnZ(rest[i], upper); };
    const auto moveOfFore = [&](int i) { return TurnZ(TurnZ(rest[i], fore, 1, 0), upper); };
    for (int i = 0; i < 3; ++i) ExpectNear(v[i], moveOfUpper(i), 1e-12);
    const Vector r = rest[3], u = moveOfUpper(3), f = moveOfFore(3);
    ExpectNear(v[3], {r.x + (u.x - r.x) + 0.5 * (f.x - r.x), r.y + (u.y - r.y) + 0.5 * (f.y - r.y), r.z},
               1e-12);
    ExpectNear(v[4], moveOfFore(4), 1e-12);
    // The single-precision twin rounds the same displacements.
    std::vector<Vector3f> single;
    for (const Vector& x : rest) single.push_back({float(x.x), float(x.y), float(x.z)});
    EXPECT_EQ(scene.DeformMesh(0, m, 4, single.data(), 5), 1);
    for (int i = 0; i < 5; ++i) ExpectNear({single[i].x, single[i].y, single[i].z}, v[i], 1e-6);
}

TEST_F(Arm, GeneralDeformationMovesEachListByItsPoseButNotTheOwners) {
    Kind(0);
    // p itself is moved away and lists vertex 0: the owner's own pose must not move its mesh.
    const Transform away = [] {
        Transform t = TurnAbout(0, 0);
        t.t[2] = 5;
        return t;
    }();
    scene.SetPath(p, 4, away);
    scene.SetPath(a, 4, away);
    Transform elbow = TurnAbout(0, 0);
    elbow.t[0] = 1;
    scene.SetPath(b, 4, TurnAbout(fore, 0) * elbow * away);
    scene.SetInfluence(p, m, {0}, {});
    scene.SetInfluence(a, m, {1}, {});
    scene.SetInfluence(b, m, {3, 4}, {1, 0.5f});
    const std::vector<Vector> v = Deformed(4);
    ExpectNear(v[0], rest[0], 1e-12);
    ExpectNear(v[1], rest[1], 1e-12, "the upper arm rests in p");
    ExpectNear(v[3], TurnZ(rest[3], fore, 1, 0), 1e-12);
    const Vector full = TurnZ(rest[4], fore, 1, 0);
    ExpectNear(v[4], {(rest[4].x + full.x) / 2, (rest[4].y + full.y) / 2, rest[4].z}, 1e-12);
}

TEST_F(Arm, DamagedInfluenceAndTreesDeformNothingAndNeverCrash) {
    Kind(1);
    // Indices outside the array are passed over, the others still move.
    scene.SetInfluence(b, m, {-3, 4, 99}, {});
    std::vector<Vector> v = Deformed(4);
    ExpectNear(v[4], Bent(4), 1e-12);
    ExpectNear(v[3], rest[3], 1e-12);
    // Lists stamped for another mesh do not count.
    scene.Put(b, 98, 6);
    v = Deformed(4);
    ExpectNear(v[4], rest[4], 1e-12);
    // A mesh without an owner, an index naming no mesh, an empty array.
    const Mint loose = scene.NewMesh();
    EXPECT_EQ(scene.DeformMesh(0, loose, 4, v.data(), 5), 0);
    EXPECT_EQ(scene.DeformMesh(0, 77, 4, v.data(), 5), 0);
    EXPECT_EQ(scene.DeformMesh(0, m, 4, v.data(), 0), 1);
    // A children cycle: b lists p as its child and p's parent is b.
    scene.AddChild(b, p);
    scene.SetParent(p, b);
    v = Deformed(4);
    ExpectNear(v[4], rest[4], 1e-12);
}

TEST(BoneVtxList, MergesKeepVertexOrderAndLimitOwnWeights) {
    auto list = [](std::vector<BoneVtx> e) {
        BoneVtxList l;
        l.entries = std::move(e);
        return l;
    };
    BoneVtxList x = list({{{1, 0, 0}, 0.5, 1}, {{2, 0, 0}, 1, 4}});
    BoneVtxList y = list({{{0, 1, 0}, 0.25, 1}, {{0, 3, 0}, 1, 2}});
    BoneVtxList sum;
    sum.Accumulate(x, y);
    ASSERT_EQ(sum.entries.size(), 3u);
    EXPECT_EQ(sum.entries[0].vertex, 1);
    EXPECT_DOUBLE_EQ(sum.entries[0].weight, 0.75);
    EXPECT_DOUBLE_EQ(sum.entries[0].sum[1], 1);
    EXPECT_EQ(sum.entries[1].vertex, 2);
    EXPECT_EQ(sum.entries[2].vertex, 4);

    const struct {
        double own, children, position, weight;
    } kCases[] = {
        {1.0, 1.0, 10, 1},            // the children claim the vertex fully
        {0.8, 0.6, 4 * 0.5 + 10, 1},  // own scaled by (1 - 0.6) / 0.8
        {0.2, 0.3, 4 + 10, 0.5},      // below 1 together: plain sums
    };
    for (const auto& c : kCases) {
        BoneVtxList own = list({{{4, 0, 0}, c.own, 3}, {{7, 0, 0}, 1, 5}});
        BoneVtxList children = list({{{10, 0, 0}, c.children, 3}});
        BoneVtxList out;
        out.LimitedAccumulate(own, children);
        ASSERT_EQ(out.entries.size(), 2u);
        EXPECT_DOUBLE_EQ(out.entries[0].sum[0], c.position) << c.own << " " << c.children;
        EXPECT_DOUBLE_EQ(out.entries[0].weight, c.weight);
        EXPECT_EQ(out.entries[1].vertex, 5) << "an entry of one list alone is copied";
    }
}

}  // namespace
