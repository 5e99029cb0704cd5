// The per-mesh geometry cache: scaled vertices in the chosen precision, face and vertex normals.

#include "Mave/Main/mesh/GMCache.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshOriginalScratch.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/VtxCache.h"
#include "Mave/Main/mesh/VtxCacheManager.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/numerics/Vector3f.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/scene/Scene.h"
#include "Rin/AlignedMemory.h"

namespace {

constexpr int kFaceChunk = 1024;

// The records of the list at (4, m, field) when they are size bytes each, and how many there are.
const void* ListRecords(const Scene* scene, Mint m, int field, int size, int& count) {
    // A null list gives a count of 0, so loops bounded by the count never touch the pointer.
    const void* first = scene->GetQuickListPtr(0, size, kMeshRoot, m, field, 0);
    count = first ? scene->GetCount(kMeshRoot, m, field) : 0;
    return first;
}

// Mesh field 3, or (1, 1, 1) without one.
void ReadScale(const Scene* scene, Mint m, double* out) {
    if (!ReadDatum(scene, kMeshRoot, m, kMeshScale, out, 3 * sizeof(double))) out[0] = out[1] = out[2] = 1;
}

// A 64-byte aligned block of count * per values of T, or null when count is 0 or it cannot be had.
template <class T>
T* AllocArray(int count, int per) {
    // The product is formed in 64 bits so that it cannot wrap before the test against the 32-bit
    // size passed on. At 24 bytes per vertex in doubles the limit is 178,956,970 vertices. The
    // block's contents are uninitialised.
    const uint64_t bytes = uint64_t(count) * per * sizeof(T);
    if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
    return static_cast<T*>(_aligned_malloc(static_cast<uint32_t>(bytes), 64));
}

// The processor's approximate reciprocal square root, not refined.
float ApproxRsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

// Vertex v from whichever array the cache holds, in double.
Vector Corner(const GMCache& c, int v) {
    // One of the two arrays must be loaded and v must be in range; neither is tested here.
    if (c.verticesD) return {c.verticesD[3 * v], c.verticesD[3 * v + 1], c.verticesD[3 * v + 2]};
    return {c.verticesF[3 * v], c.verticesF[3 * v + 1], c.verticesF[3 * v + 2]};
}

// Computes the normals and centres of a range of facets. Facet j writes only its own three floats
// in each array and the vertices are only read, so ranges can run side by side without a lock.
class ParallelGMFaceNormal : public ParallelTask {
  public:
    ParallelGMFaceNormal(GMCache& cache, const MeshFace* facets, float sign)
        : cache_(cache), facets_(facets), sign_(sign) {}

    void Run(int first, int count, int) override {
        for (int j = first; j < first + count; ++j) Face(j);
    }

  private:
    void Face(int j) {
        float* normal = cache_.faceNormals + 3 * j;
        float* centre = cache_.faceCentres + 3 * j;
        const MeshFace& f = facets_[j];
        // The arrays come uninitialised, so a passed-over facet still needs its zeros written;
        // SmoothNormals skips the same facets.
        if (!cache_.FacetIsSound(f)) {
            std::memset(normal, 0, 3 * sizeof(float));
            std::memset(centre, 0, 3 * sizeof(float));
            return;
        }
        const Vector p0 = Corner(cache_, f.v[0]), p1 = Corner(cache_, f.v[1]), p2 = Corner(cache_, f.v[2]);
        // With float vertices these are exact float operations; with doubles they round once.
        const float third = 0.33333334f;
        if (cache_.verticesF) {
            const float* v = cache_.verticesF;
            for (int k = 0; k < 3; ++k)
                centre[k] = (v[3 * f.v[0] + k] + v[3 * f.v[1] + k] + v[3 * f.v[2] + k]) * third;
        } else {
            centre[0] = static_cast<float>((p0.x + p1.x + p2.x) * third);
            centre[1] = static_cast<float>((p0.y + p1.y + p2.y) * third);
            centre[2] = static_cast<float>((p0.z + p1.z + p2.z) * third);
        }
        // The edges are subtracted in double and only then narrowed. At coordinates near 1,000,000
        // floats are 0.0625 apart, so an edge of 0.01 would be lost if the corners were narrowed
        // first.
        const float ax = static_cast<float>(p1.x - p0.x), ay = static_cast<float>(p1.y - p0.y),
                    az = static_cast<float>(p1.z - p0.z);
        const float bx = static_cast<float>(p2.x - p0.x), by = static_cast<float>(p2.y - p0.y),
                    bz = static_cast<float>(p2.z - p0.z);
        // The cross product of the edges leaving corner 0: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives
        // (0, 0, 1), so counter-clockwise corners face the viewer.
        const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const float square = nx * nx + ny * ny + nz * nz;
        // A zero square would give an infinite reciprocal and then NaN from 0 times infinity,
        // hence the test. The estimate's relative error is up to 1.5 / 4096, so the normals are of
        // unit length only to about that precision.
        const float k = square != 0 ? ApproxRsqrt(square) * sign_ : 0.0f;
        normal[0] = nx * k;
        normal[1] = ny * k;
        normal[2] = nz * k;
    }

    GMCache& cache_;
    const MeshFace* facets_;
    float sign_;
};

}  // namespace

// The integer division rounds up: 1 and 64 both give 64, and 65 gives 128.
int GMCacheCapacity(int count) { return count <= 0 ? 0 : (count + 63) / 64 * 64; }

GMCache::GMCache(MeshAccess* meshes, Mint m, int frameAsked) : scene(meshes), mesh(m) {
    const Scene* tree = meshes->GetScene();
    meshIdentity = tree->GetRUID(kMeshRoot, m, kMeshId);
    cacheIdentity = NewRUID();
    // The precision is fixed here for the cache's life; a later change of city_models does not
    // affect it.
    if (city_models) flags |= kDoubleVertices;
    // The counts taken here size the arrays and bound the later loops, even if the scene's lists
    // change afterwards; FitsMesh detects a changed count.
    ListRecords(tree, m, kMeshVertices, kVecBytes, vertexCount);
    ListRecords(tree, m, kMeshFacets, sizeof(MeshFace), facetCount);
    vertexCapacity = GMCacheCapacity(vertexCount);
    facetCapacity = GMCacheCapacity(facetCount);
    ReadScale(tree, m, scale);

    tree->GetRS(vtxCacheFile, kMeshRoot, m, kMeshVtxCacheName);
    if (vtxCacheFile.Length() > 0) {
        flags |= kFromVtxCache;
        tree->GetRS(meshName, kMeshRoot, m, kMeshName);
        axisSwap = tree->GetI(kMeshRoot, m, kMeshVtxCacheSwap);
        frameOffset = tree->GetI(kMeshRoot, m, kMeshVtxCacheOffset);
    }
    if (meshes->GetObjectAccess().IsDeformed(m)) flags |= kDeformed;
    // Both flags must be settled before this. Geometry that does not depend on the frame keeps -1,
    // which FitsMesh accepts for any frame.
    frame = (flags & (kDeformed | kFromVtxCache)) ? frameAsked : -1;
    for (int k = 0; k < 3; ++k) {
        // Minimum above maximum marks an empty box, so the first point merged in replaces both
        // corners.
        bounds[k] = FLT_MAX;
        bounds[3 + k] = -FLT_MAX;
    }
}

GMCache::~GMCache() {
    FreeVertices();
    _aligned_free(vertexNormals);
    _aligned_free(faceNormals);
    _aligned_free(faceCentres);
}

// Clears the pointers as well, because LoadVertices allocates anew after this and tests them to
// see which precision it holds. Normals and centres are left alone.
void GMCache::FreeVertices() {
    _aligned_free(verticesD);
    _aligned_free(verticesF);
    verticesD = nullptr;
    verticesF = nullptr;
    loaded = false;
}

// The scale is compared exactly because it is already multiplied into the stored vertices. A cache
// holding frame 12 does not fit when 13 is asked for.
bool GMCache::FitsMesh(int frameAsked) const {
    const Scene* tree = scene->GetScene();
    int vertices = 0, facets = 0;
    ListRecords(tree, mesh, kMeshVertices, kVecBytes, vertices);
    ListRecords(tree, mesh, kMeshFacets, sizeof(MeshFace), facets);
    double now[3];
    ReadScale(tree, mesh, now);
    if (tree->GetRUID(kMeshRoot, mesh, kMeshId) != meshIdentity || vertices != vertexCount ||
        facets != facetCount || now[0] != scale[0] || now[1] != scale[1] || now[2] != scale[2])
        return false;
    return frame < 0 || frame == frameAsked;
}

bool GMCache::FacetIsSound(const MeshFace& f) const {
    for (int v : f.v)
        if (v < 0 || v >= vertexCount) return false;
    return true;
}

// Fetches the list afresh on each call instead of keeping a pointer. A list shorter than
// facetCount gives null, since callers loop up to facetCount.
const MeshFace* GMCache::Facets() const {
    int count = 0;
    const void* first = ListRecords(scene->GetScene(), mesh, kMeshFacets, sizeof(MeshFace), count);
    return count >= facetCount ? static_cast<const MeshFace*>(first) : nullptr;
}

// Asking for normals after a load without them frees the vertices and loads them again, so
// pointers taken from the vertex arrays earlier are no longer valid.
bool GMCache::LoadVertices(int withNormals) {
    if (loaded && (!withNormals || vertexNormals)) return true;
    FreeVertices();
    // A mesh without vertices has capacity 0: it gets no array and still counts as loaded.
    if (vertexCapacity > 0) {
        if (flags & kDoubleVertices)
            verticesD = AllocArray<double>(vertexCapacity, 3);
        else
            verticesF = AllocArray<float>(vertexCapacity, 3);
        if (!verticesD && !verticesF) return false;
    }
    // A vertex-cache file replaces both steps below. Otherwise Deform works in place on the scaled
    // vertices, so it has to come after LoadMeshVertices.
    if (!LoadVtxCacheVertices()) {
        LoadMeshVertices();
        if (frame >= 0) Deform();
    }
    // Set before BuildFaceNorms, which calls LoadVertices(0) itself and would otherwise free and
    // load the vertices a second time.
    loaded = true;
    if (!withNormals || vertexNormals) return true;
    if (!BuildFaceNorms()) return false;
    SmoothNormals();
    return true;
}

bool GMCache::LoadVtxCacheVertices() {
    if (!(flags & kFromVtxCache)) return false;
    VtxCache* file = vtxcachemgr.GetVtxCache(scene->GetScene(), vtxCacheFile);
    if (!file) {
        // Dropping the flag sends this load and later ones to the mesh's own vertices without
        // asking for the file again.
        flags &= ~kFromVtxCache;
        return false;
    }
    MeshOriginalDesc maps;
    scene->GetMeshOriginalMaps(mesh, maps, 0);
    const Vector s = {scale[0], scale[1], scale[2]};
    // The file's frame is shifted by the mesh's offset: frame 10 with offset -3 reads 7.
    const int at = frame + frameOffset;
    if (verticesD)
        file->Produce(at, meshName, vertexCount, reinterpret_cast<Vector*>(verticesD), maps.vertex.perVertex,
                      s, axisSwap);
    else if (verticesF)
        file->Produce(at, meshName, vertexCount, reinterpret_cast<Vector3f*>(verticesF),
                      maps.vertex.perVertex, s, axisSwap);
    return true;
}

bool GMCache::LoadMeshVertices() {
    int count = 0;
    const auto* source =
        static_cast<const Vector*>(ListRecords(scene->GetScene(), mesh, kMeshVertices, kVecBytes, count));
    // vertexCount bounds the writes and count the reads, as the list may have changed since the
    // constructor counted it. The scaling is done in double, so a float cache rounds once.
    for (int i = 0; i < vertexCount && i < count; ++i) {
        const double p[3] = {source[i].x * scale[0], source[i].y * scale[1], source[i].z * scale[2]};
        for (int k = 0; k < 3; ++k) {
            if (verticesD)
                verticesD[3 * i + k] = p[k];
            else
                verticesF[3 * i + k] = static_cast<float>(p[k]);
        }
    }
    return true;
}

void GMCache::Deform() {
    ObjectAccess& objects = scene->GetObjectAccess();
    if (verticesD)
        objects.DeformMesh(0, mesh, frame, reinterpret_cast<Vector*>(verticesD), vertexCount);
    else if (verticesF)
        objects.DeformMesh(0, mesh, frame, reinterpret_cast<Vector3f*>(verticesF), vertexCount);
}

// Works with LoadVertices in both directions: it may be called first and load the vertices, or be
// called from there once they are loaded.
bool GMCache::BuildFaceNorms() {
    if (faceNormals) return true;
    if (!LoadVertices(0)) return false;
    const MeshFace* facets = Facets();
    if (facetCount > 0) {
        if (!facets) return false;
        faceNormals = AllocArray<float>(facetCapacity, 3);
        faceCentres = AllocArray<float>(facetCapacity, 3);
        // Both arrays are given up if either fails, so a non-null faceNormals implies that the
        // centres exist too.
        if (!faceNormals || !faceCentres) {
            _aligned_free(faceNormals);
            _aligned_free(faceCentres);
            faceNormals = faceCentres = nullptr;
            return false;
        }
    }
    const float sign = scene->GetScene()->GetI(kMeshRoot, mesh, kMeshInverted) == 0 ? 1.0f : -1.0f;
    ParallelGMFaceNormal task(*this, facets, sign);
    const int threads = ParallelServer::numThreads();
    // Aims at about eight chunks per thread but never fewer than 1024 facets in one. With 8
    // threads, 100,000 facets give chunks of 1562, while 10,000 would give 156 and use 1024
    // instead.
    const int chunk =
        threads > 0 && facetCount / (8 * threads) > kFaceChunk ? facetCount / (8 * threads) : kFaceChunk;
    if (facetCount > 0) RunParallelTask(&task, 0, facetCount, chunk);
    return true;
}

// Sums the face normals at each corner, then divides by the number of uses. Facets facing (1, 0,
// 0) and (0, 1, 0) give (0.5, 0.5, 0), so creases yield normals shorter than 1. BuildFaceNorms has
// to run first for the facets to contribute.
void GMCache::SmoothNormals() {
    if (vertexCount == 0) return;
    if (!vertexNormals) vertexNormals = AllocArray<float>(vertexCapacity, 3);
    if (!vertexNormals) return;
    std::memset(vertexNormals, 0, sizeof(float) * 3 * vertexCount);
    // 32-bit use counts: a vertex shared by more than 65535 facets must not wrap to 0.
    std::vector<uint32_t> uses(vertexCount, 0);
    const MeshFace* facets = faceNormals ? Facets() : nullptr;
    for (int j = 0; facets && j < facetCount; ++j) {
        if (!FacetIsSound(facets[j])) continue;
        for (int v : facets[j].v) {
            for (int k = 0; k < 3; ++k) vertexNormals[3 * v + k] += faceNormals[3 * j + k];
            // A degenerate facet adds a zero normal but still counts as a use, so it shortens the
            // mean.
            ++uses[v];
        }
    }
    static const float kReciprocal[11] = {0,       1,       1 / 2.f, 1 / 3.f, 1 / 4.f, 1 / 5.f,
                                          1 / 6.f, 1 / 7.f, 1 / 8.f, 1 / 9.f, 1 / 10.f};
    const Scene* tree = scene->GetScene();
    int storedCount = 0;
    const auto* stored =
        static_cast<const Vector*>(ListRecords(tree, mesh, kMeshNormals, kVecBytes, storedCount));
    for (int v = 0; v < vertexCount; ++v) {
        float* n = vertexNormals + 3 * v;
        if (uses[v] > 0) {
            // The table is indexed by the use count itself; entry 0 is only a placeholder, as
            // unused vertices take the other branches.
            const float r = uses[v] <= 10 ? kReciprocal[uses[v]] : 1.0f / static_cast<float>(uses[v]);
            for (int k = 0; k < 3; ++k) n[k] *= r;
        } else if (v < storedCount) {
            n[0] = static_cast<float>(stored[v].x);
            n[1] = static_cast<float>(stored[v].y);
            n[2] = static_cast<float>(stored[v].z);
        } else {
            // The x and y components are still 0 from the memset above, so setting z completes (0,
            // 0, 1).
            n[2] = 1;
        }
    }
}
