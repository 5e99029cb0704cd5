// The nearest intersection of a ray with a mesh at a frame, over the facets on the worker pool, with
// the mesh first bent the way a camera with an anamorphic distance sees it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/AnamorphicDistanceCompensator.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoScene.h"
#include "Mave/Main/mesh/GMCache.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Rin/AlignedMemory.h"

namespace {

constexpr int kMinChunk = 1024;
constexpr double kNoHit = 1e10;

Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector Negated(const Vector& a) { return {-a.x, -a.y, -a.z}; }

// One thread's nearest hit, a cache line of its own.
struct alignas(64) HitSlot {
    Vector normal;
    double distance;
    int32_t facet;
};

// Whether a hit at distance t on facet f beats the slot's: nearer, or as near on a lower facet, so
// that the result does not depend on which thread ran which facets.
bool Nearer(double t, int f, const HitSlot& slot) {
    return slot.facet < 0 || t < slot.distance || (t == slot.distance && f < slot.facet);
}

// The vertices the intersection reads: one of the two arrays is null.
struct VertexArrays {
    const double* d;
    const float* f;

    Vector At(int v) const {
        if (f) return {f[3 * v], f[3 * v + 1], f[3 * v + 2]};
        return {d[3 * v], d[3 * v + 1], d[3 * v + 2]};
    }
};

int Chunk(int count) {
    const int threads = ParallelServer::numThreads();
    return threads > 0 ? std::max(kMinChunk, count / (4 * threads)) : kMinChunk;
}

class MeshIntersectTask : public ParallelTask {
  public:
    MeshIntersectTask(const VertexArrays& vertices, const GMCache& cache, const MeshFace* facets,
                      const Vector& origin, const Vector& direction, HitSlot* slots)
        : vertices_(vertices), cache_(cache), facets_(facets), origin_(origin), direction_(direction),
          slots_(slots) {}

    void Run(int first, int count, int thread) override {
        double bestT = kNoHit;
        int bestFacet = -1;
        Vector bestNormal = {0, 0, 0};
        for (int j = first; j < first + count; ++j) {
            if (!cache_.FacetIsSound(facets_[j])) continue;
            Vector n;
            const double t = Hit(facets_[j], bestT, n);
            if (t < 0) continue;
            bestT = t;
            bestFacet = j;
            bestNormal = n;
        }
        HitSlot& slot = slots_[thread];
        if (bestFacet >= 0 && Nearer(bestT, bestFacet, slot)) {
            slot.normal = bestNormal;
            slot.distance = bestT;
            slot.facet = bestFacet;
        }
    }

  private:
    // The distance to the facet when the ray meets it nearer than bestT, else -1. Points on an edge or
    // a vertex count as inside, so rays through shared edges and vertices do not miss a closed mesh.
    double Hit(const MeshFace& f, double bestT, Vector& n) const {
        const Vector p0 = vertices_.At(f.v[0]), p1 = vertices_.At(f.v[1]), p2 = vertices_.At(f.v[2]);
        const Vector e1 = Sub(p1, p0), e2 = Sub(p2, p0);
        n = Cross(e1, e2);
        const double length = std::sqrt(Dot(n, n));
        if (length == 0) return -1;
        n = {n.x / length, n.y / length, n.z / length};
        const double den = Dot(n, direction_);
        if (den == 0) return -1;
        const double t = Dot(Sub(p0, origin_), n) / den;
        if (!(t >= 0 && t < bestT)) return -1;
        const Vector x = {origin_.x + t * direction_.x, origin_.y + t * direction_.y, origin_.z + t * direction_.z};
        if (!OnInnerSide(e1, e2, n, Sub(x, p0))) return -1;
        if (!OnInnerSide(e2, e1, n, Sub(x, p0))) return -1;
        if (!OnInnerSide(Sub(p2, p1), Sub(p0, p1), n, Sub(x, p1))) return -1;
        return t;
    }

    // Whether the point (relative to the edge's start) lies on the side of the edge toward inward.
    static bool OnInnerSide(const Vector& edge, const Vector& inward, const Vector& n, const Vector& point) {
        Vector m = Cross(edge, n);
        if (Dot(m, inward) < 0) m = Negated(m);
        return Dot(point, m) >= 0;
    }

    const VertexArrays vertices_;
    const GMCache& cache_;
    const MeshFace* facets_;
    const Vector origin_, direction_;
    HitSlot* slots_;
};

// The vertices as the compensator sees them, in the input's precision.
class MeshIntADCTask : public ParallelTask {
  public:
    MeshIntADCTask(const VertexArrays& in, const AnamorphicDistanceCompensator& adc, double* outD, float* outF)
        : in_(in), adc_(adc), outD_(outD), outF_(outF) {}

    void Run(int first, int count, int) override {
        for (int i = first; i < first + count; ++i) {
            const Vector p = adc_.Apply(in_.At(i));
            if (outD_) {
                outD_[3 * i] = p.x;
                outD_[3 * i + 1] = p.y;
                outD_[3 * i + 2] = p.z;
            } else {
                outF_[3 * i] = static_cast<float>(p.x);
                outF_[3 * i + 1] = static_cast<float>(p.y);
                outF_[3 * i + 2] = static_cast<float>(p.z);
            }
        }
    }

  private:
    const VertexArrays in_;
    const AnamorphicDistanceCompensator& adc_;
    double* outD_;
    float* outF_;
};

// An aligned block freed when it goes out of scope.
struct AlignedBlock {
    void* p = nullptr;
    ~AlignedBlock() { _aligned_free(p); }
};

}  // namespace

double MeshAccess::MeshIntersect(Mint m, int frame, Pint camera, const Vector& origin, const Vector& direction,
                                 Vector* normal, int* facet) {
    GMCache* cache = GetGMCache(m, frame);
    if (!cache || !cache->LoadVertices(0)) return -1.0;
    const int facets = cache->facetCount, vertexCount = cache->vertexCount;
    const MeshFace* records = cache->Facets();
    if (facets == 0 || !records) return -1.0;
    Transform meshToWorld;
    GetMeshNetTrans(m, frame, meshToWorld);
    Transform rotation = meshToWorld;
    rotation.t[0] = rotation.t[1] = rotation.t[2] = 0;
    const Transform inverse = rotation.Inv();

    VertexArrays vertices = {cache->verticesD, cache->verticesF};
    AlignedBlock bent;
    auto* scene = dynamic_cast<QvoScene*>(this);
    if (scene && camera >= 0 && GetScene()->GetI(kMeshRoot, m, kMeshPositionOnly) == 0 &&
        GetObjectAccess().ObjHasAnamorphDistance(camera) != 0) {
        const AnamorphicDistanceCompensator adc(scene, camera, m, nullptr, frame, 0);
        const uint64_t bytes = uint64_t(vertexCount) * 3 * (vertices.d ? sizeof(double) : sizeof(float));
        if (bytes > UINT32_MAX || !(bent.p = _aligned_malloc(static_cast<uint32_t>(bytes), 64))) return -1.0;
        double* outD = vertices.d ? static_cast<double*>(bent.p) : nullptr;
        float* outF = vertices.d ? nullptr : static_cast<float*>(bent.p);
        MeshIntADCTask task(vertices, adc, outD, outF);
        RunParallelTask(&task, 0, vertexCount, Chunk(vertexCount));
        vertices = {outD, outF};
    }

    const Vector o = MapNoTrans(Sub(origin, {meshToWorld.t[0], meshToWorld.t[1], meshToWorld.t[2]}), inverse);
    const Vector d = MapNoTrans(direction, inverse);
    const int slotCount = std::max(1, ParallelServer::numThreads());
    AlignedBlock slotBlock;
    slotBlock.p = _aligned_malloc(static_cast<uint32_t>(slotCount * sizeof(HitSlot)), 64);
    if (!slotBlock.p) return -1.0;
    auto* slots = static_cast<HitSlot*>(slotBlock.p);
    std::memset(slots, 0, slotCount * sizeof(HitSlot));
    for (int k = 0; k < slotCount; ++k) {
        slots[k].distance = kNoHit;
        slots[k].facet = -1;
    }
    MeshIntersectTask task(vertices, *cache, records, o, d, slots);
    RunParallelTask(&task, 0, facets, Chunk(facets));

    const HitSlot* best = &slots[0];
    for (int k = 1; k < slotCount; ++k)
        if (slots[k].facet >= 0 && Nearer(slots[k].distance, slots[k].facet, *best)) best = &slots[k];
    if (best->facet < 0) return -1.0;
    if (facet) *facet = best->facet;
    if (normal) *normal = MapNoTrans(best->normal, meshToWorld);
    return best->distance;
}
