/*
 * Checks the geometry cache that GetGMCache hands out for a mesh: when it is remade, and what its
 * scaled vertices, face normals, face centres and vertex normals contain. The tests edit mesh
 * fields in a scene, ask for the cache and, where they look at its arrays, have LoadVertices or
 * BuildFaceNorms fill them first. A remade cache is recognised by its cacheIdentity, not by its
 * address. The global city_models chooses double or single precision and is therefore set before
 * the cache is requested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/mesh/GMCache.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "MeshScene.h"
#include "Rin/AlignedMemory.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

class GeometryCache : public ::testing::Test {
  protected:
    // city_models is global and outlives the fixture, so a test that leaves it at 1 would switch
    // later tests to double precision.
    void TearDown() override { city_models = 0; }
    void SetScale(double x, double y, double z) {
        const double s[3] = {x, y, z};
        scene.Set(DT_VEC, s, sizeof s, kMeshRoot, m, kMeshScale);
    }
    void AddVertex(const Vector& v) {
        // The current count is the index one past the last element, so setting it appends.
        scene.Set(DT_VEC, &v, sizeof v, kMeshRoot, m, kMeshVertices, scene.GetCount(kMeshRoot, m, kMeshVertices));
    }
    void AddFacet(int a, int b, int c) {
        const MeshFace f = {7, {a, b, c}};
        scene.Set(DT_FACE, &f, sizeof f, kMeshRoot, m, kMeshFacets, scene.GetCount(kMeshRoot, m, kMeshFacets));
    }
    // Object 1, with no mesh, becomes the hierarchy child of mesh m's owner, object 0.
    void DeformByHierarchy() {
        scene.SetMeshObject(m, 0);
        // The child is listed by its RUID and not by its index, in list field 106 of the parent.
        const RUID child = scene.GetRUID(kMeshObjectRoot, 1, 58);
        scene.Set(DT_RUID, &child, sizeof child, kMeshObjectRoot, 0, 106, 0);
    }

    MeshScene scene;
    Mint m = scene.NewMesh();
};

TEST_F(GeometryCache, IsRemadeWhenTheMeshChangesAndOnlyThen) {
    ASSERT_EQ(scene.AnalyBlast(m, 0, 1), 1);
    EXPECT_EQ(scene.GetGMCache(-1, 0), nullptr);
    EXPECT_EQ(scene.GetGMCache(1, 0), nullptr) << "past the last mesh";
    GMCache* cache = scene.GetGMCache(m, 3);
    ASSERT_NE(cache, nullptr);
    // The identity is copied because the pointer need not stay valid once the cache is remade, and
    // a new cache could even lie at the same address.
    const RUID first = cache->cacheIdentity;
    EXPECT_EQ(cache->frame, -1) << "neither deformed nor from a vertex cache";
    EXPECT_EQ(cache->flags, 0);
    // Frame 3 and frame 40 share one cache because nothing about this mesh depends on the frame.
    EXPECT_EQ(scene.GetGMCache(m, 40)->cacheIdentity, first) << "any frame";

    SetScale(1, 1, 2);
    EXPECT_NE(scene.GetGMCache(m, 40)->cacheIdentity, first) << "scale";
    const RUID scaled = scene.GetGMCache(m, 40)->cacheIdentity;
    AddVertex({9, 9, 9});
    const GMCache* grown = scene.GetGMCache(m, 40);
    EXPECT_NE(grown->cacheIdentity, scaled) << "vertex count";
    EXPECT_EQ(grown->vertexCount, scene.GetCount(kMeshRoot, m, kMeshVertices));
    const RUID counted = grown->cacheIdentity;
    AddFacet(0, 1, 2);
    EXPECT_NE(scene.GetGMCache(m, 40)->cacheIdentity, counted) << "facet count";
}

TEST_F(GeometryCache, CapacitiesAndScaledVerticesInEitherPrecision) {
    EXPECT_EQ(GMCacheCapacity(0), 0);
    EXPECT_EQ(GMCacheCapacity(64), 64);
    EXPECT_EQ(GMCacheCapacity(65), 128);
    for (int precise : {0, 1}) {
        SCOPED_TRACE(precise);
        city_models = precise;
        // A scene of its own makes sure that the cache is built under the precision just chosen
        // and not carried over from the previous pass.
        MeshScene own;
        const Mint mesh = own.NewMesh();
        const double s[3] = {2, 3, 0.5};
        own.Set(DT_VEC, s, sizeof s, kMeshRoot, mesh, kMeshScale);
        // 65 vertices are one more than 64, so the capacity moves up to 128, and the last vertex,
        // index 64, lies beyond the first 64 places.
        for (int i = 0; i < 65; ++i) {
            const Vector v = {i + 0.1, -1.0 * i, 1.0};
            own.Set(DT_VEC, &v, sizeof v, kMeshRoot, mesh, kMeshVertices, i);
        }
        GMCache* cache = own.GetGMCache(mesh, 0);
        EXPECT_EQ(cache->vertexCapacity, 128);
        EXPECT_EQ(cache->facetCapacity, 0);
        ASSERT_TRUE(cache->LoadVertices(1));
        EXPECT_EQ(cache->verticesD != nullptr, precise == 1);
        EXPECT_EQ(cache->verticesF != nullptr, precise == 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(precise ? static_cast<void*>(cache->verticesD)
                                                      : static_cast<void*>(cache->verticesF)) %
                      64,
                  0u);
        // Vertex 64 is (64.1, -64, 1) before the scale (2, 3, 0.5) is applied to it axis by axis.
        const double want[3] = {64.1 * 2, -64.0 * 3, 0.5};
        for (int k = 0; k < 3; ++k) {
            const double got = precise ? cache->verticesD[3 * 64 + k] : cache->verticesF[3 * 64 + k];
            EXPECT_NEAR(got, want[k], precise ? 1e-12 : 1e-4);
        }
        EXPECT_EQ(cache->vertexNormals[2], 1.0f) << "a vertex no facet uses, without stored normals";
    }
}

TEST_F(GeometryCache, FaceNormalsOfABoxPointOutwardsAndTurnWithTheInvertedFlag) {
    ASSERT_EQ(scene.AnalyBlast(m, 0, 1), 1);
    for (int precise : {0, 1})
        for (int inverted : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "double " << precise << ", inverted " << inverted);
            city_models = precise;
            scene.Set(DT_INT, &inverted, 4, kMeshRoot, m, kMeshInverted);
            // The four combinations give the heights 2, 3, 4 and 5. As they all differ, each
            // combination changes the scale and gets its own cache.
            const double height = 2 + inverted + 2 * precise;
            SetScale(1, 1, height);  // a new cache for the flags
            GMCache* cache = scene.GetGMCache(m, 0);
            ASSERT_EQ(cache->flags & GMCache::kDoubleVertices, precise);
            std::vector<float> first;
            ForEachPool([&](PoolKind kind) {
                SCOPED_TRACE(PoolName(kind));
                // The arrays are released and their pointers cleared so that BuildFaceNorms has to
                // compute them again on this pool. A pointer left in place would refer to freed
                // memory.
                _aligned_free(cache->faceNormals);
                _aligned_free(cache->faceCentres);
                cache->faceNormals = cache->faceCentres = nullptr;
                ASSERT_TRUE(cache->BuildFaceNorms());
                const MeshFace* facets = cache->Facets();
                for (int j = 0; j < cache->facetCount; ++j) {
                    const float* n = cache->faceNormals + 3 * j;
                    const float* c = cache->faceCentres + 3 * j;
                    ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 2e-3);
                    // The scaled box reaches from z = 0 to height, so its centre is (0, 0, height
                    // / 2); the sign of the product tells on which side the normal points.
                    const double outward = n[0] * c[0] + n[1] * c[1] + n[2] * (c[2] - 0.5 * height);
                    ASSERT_EQ(outward > 0, inverted == 0) << j;
                    const int* i = facets[j].v;
                    double sum = 0;
                    for (int k = 0; k < 3; ++k)
                        sum += precise ? cache->verticesD[3 * i[k] + 2] : cache->verticesF[3 * i[k] + 2];
                    ASSERT_NEAR(c[2], sum / 3, 1e-6) << "the centre is the mean of the corners";
                }
                const std::vector<float> normals(cache->faceNormals, cache->faceNormals + 3 * cache->facetCount);
                // The first pool supplies the reference and later pools must match it bit for bit,
                // so the result may not depend on how the facets are divided among threads.
                if (first.empty())
                    first = normals;
                else
                    EXPECT_EQ(normals, first) << "the same on any pool";
            });
        }
}

TEST_F(GeometryCache, VertexNormalsAreTheMeanOfTheFaceNormals) {
    // Vertex 0 is used by twelve facets: six facing +z, six facing +x. Vertex 5 is used by none.
    for (const Vector& v : {Vector{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {3, 3, 3}}) AddVertex(v);
    for (int i = 0; i < 6; ++i) AddFacet(0, 1, 2);
    for (int i = 0; i < 6; ++i) AddFacet(0, 4, 3);
    GMCache* cache = scene.GetGMCache(m, 0);
    ASSERT_TRUE(cache->LoadVertices(1));
    const float* n = cache->vertexNormals;
    // Six normals (0, 0, 1) and six (1, 0, 0) average to (0.5, 0, 0.5). Normalising again would
    // give about 0.707 instead.
    EXPECT_NEAR(n[0], 0.5, 1e-3) << "mean of unit normals, not normalised again";
    EXPECT_NEAR(n[1], 0, 1e-6);
    EXPECT_NEAR(n[2], 0.5, 1e-3);
    EXPECT_NEAR(n[3 * 1 + 2], 1, 1e-3);
    EXPECT_EQ(n[3 * 5 + 2], 1.0f);

    const Vector stored = {0, -1, 0};
    for (int v = 0; v < 6; ++v) scene.Set(DT_VEC, &stored, sizeof stored, kMeshRoot, m, kMeshNormals, v);
    // A scale barely off 1 is enough to have the cache remade, now with the stored normals
    // present, and it hardly moves the vertices.
    SetScale(1, 1, 1.0000001);
    cache = scene.GetGMCache(m, 0);
    ASSERT_TRUE(cache->LoadVertices(1));
    EXPECT_EQ(cache->vertexNormals[3 * 5 + 1], -1.0f) << "an unused vertex takes its stored normal";
}

TEST_F(GeometryCache, DamagedFacetsAreSkipped) {
    for (const Vector& v : {Vector{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) AddVertex(v);
    // With three vertices the valid indices are 0 to 2, so 7 is past the end and -1 before the
    // start.
    AddFacet(0, 1, 7);
    AddFacet(-1, 1, 2);
    AddFacet(0, 1, 2);
    GMCache* cache = scene.GetGMCache(m, 0);
    ASSERT_TRUE(cache->LoadVertices(1));
    // Skipped facets keep their places with a zero normal, so facet j is still found at 3 * j: the
    // z components of the three facets are at 2, 5 and 8.
    EXPECT_EQ(cache->faceNormals[2], 0.0f);
    EXPECT_EQ(cache->faceNormals[5], 0.0f);
    EXPECT_NEAR(cache->faceNormals[8], 1, 1e-3);
    EXPECT_NEAR(cache->vertexNormals[2], 1, 1e-3) << "only the sound facet counts";
}

TEST_F(GeometryCache, AHierarchyDeformedMeshKeepsItsFrame) {
    ASSERT_EQ(scene.AnalyBlast(m, 0, 1), 1);
    DeformByHierarchy();
    GMCache* cache = scene.GetGMCache(m, 5);
    EXPECT_EQ(cache->flags & GMCache::kDeformed, GMCache::kDeformed);
    EXPECT_EQ(cache->frame, 5);
    const RUID five = cache->cacheIdentity;
    EXPECT_EQ(scene.GetGMCache(m, 5)->cacheIdentity, five);
    // Once the geometry depends on the frame, a cache serves the frame it was made for and a
    // request for another one replaces it.
    EXPECT_NE(scene.GetGMCache(m, 6)->cacheIdentity, five) << "another frame's geometry";
}

TEST_F(GeometryCache, AVertexCacheThatCannotBeServedFallsBackToTheMeshVertices) {
    ASSERT_EQ(scene.AnalyBlast(m, 0, 1), 1);
    const char name[] = "/nowhere/anim.mdd";
    scene.Set(DT_STR, name, sizeof name, kMeshRoot, m, kMeshVtxCacheName);
    GMCache* cache = scene.GetGMCache(m, 2);
    // Asking for the cache just notes that a vertex cache is named. The failure shows in
    // LoadVertices, which still succeeds but drops the flag and fills in the mesh's own vertices.
    EXPECT_EQ(cache->flags, GMCache::kFromVtxCache);
    EXPECT_EQ(cache->frame, 2);
    ASSERT_TRUE(cache->LoadVertices(0));
    EXPECT_EQ(cache->flags, 0);
    Vector first;
    ASSERT_TRUE(ReadElement(&scene, kMeshRoot, m, kMeshVertices, 0, &first, sizeof first));
    // The scale is still (1, 1, 1) and the precision single, so the cached z equals the stored one
    // rounded to float.
    EXPECT_FLOAT_EQ(cache->verticesF[2], static_cast<float>(first.z));
}

}  // namespace
