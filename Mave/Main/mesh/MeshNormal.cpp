// The world-space surface normal of a mesh at a point of a facet: flat, or blended from the vertex
// normals with barycentric weights.

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/mesh/GMCache.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MixingCoefficients.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/scene/Scene.h"

namespace {

Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// v / |v|, or the zero vector for a zero v.
Vector Unit(const Vector& v) {
    const double length = std::sqrt(Dot(v, v));
    return length == 0 ? Vector{0, 0, 0} : Vector{v.x / length, v.y / length, v.z / length};
}

// MapNoTrans leaves the translation out, so it is added here. Positions need it, while directions
// such as the normals below go through MapNoTrans alone.
Vector Mapped(const Vector& p, const Transform& t) {
    const Vector r = MapNoTrans(p, t);
    return {r.x + t.t[0], r.y + t.t[1], r.z + t.t[2]};
}

}  // namespace

// Returns the zero vector when the geometry cannot be loaded or the facet is out of range or
// unsound. weights is written only when vertex normals are blended, so a caller must preset it to
// notice the flat case.
Vector MeshAccess::MeshNormal(Mint m, int facetIndex, int frame, const Vector& point, Vector* weights) {
    GMCache* cache = GetGMCache(m, frame);
    if (!cache || !cache->LoadVertices(0)) return {0, 0, 0};
    const MeshFace* facets = cache->Facets();
    if (!facets || facetIndex < 0 || facetIndex >= cache->facetCount || !cache->FacetIsSound(facets[facetIndex]))
        return {0, 0, 0};
    const MeshFace& f = facets[facetIndex];
    Transform meshToWorld;
    GetMeshNetTrans(m, frame, meshToWorld);
    Vector p[3];
    for (int k = 0; k < 3; ++k) {
        const int v = f.v[k];
        // The double array is preferred when the cache has one. Both arrays pack three numbers per
        // vertex, so vertex 5 starts at element 15.
        const Vector local = cache->verticesD
                                 ? Vector{cache->verticesD[3 * v], cache->verticesD[3 * v + 1], cache->verticesD[3 * v + 2]}
                                 : Vector{cache->verticesF[3 * v], cache->verticesF[3 * v + 1], cache->verticesF[3 * v + 2]};
        p[k] = Mapped(local, meshToWorld);
    }
    const Vector e1 = Sub(p[1], p[0]), e2 = Sub(p[2], p[0]);
    // The cross product e1 x e2 sets the direction by corner order: edges (1,0,0) and (0,1,0) give
    // (0,0,1). A facet without area gives the zero vector.
    const Vector flat = Unit({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});

    const Scene* scene = GetScene();
    const int normalCount = FieldCount(m, kMeshNormals);
    const auto* stored =
        static_cast<const Vector*>(scene->GetQuickListPtr(0, kVecBytes, kMeshRoot, m, kMeshNormals, 0));
    // The corners index the stored list directly, so a list shorter than the vertex list would be
    // read past its end.
    if (!stored || normalCount < cache->vertexCount || GetObjectAccess().IsDeformed(m)) return flat;

    // Drops the part of the offset along the normal, so the weights are fitted to a point in the
    // facet's plane.
    const double along = Dot(Sub(point, p[0]), flat);
    const Vector onPlane = {point.x - flat.x * along, point.y - flat.y * along, point.z - flat.z * along};
    Vector w;
    MixingCoefficients(p[0], p[1], p[2], onPlane, &w);
    const double* s = cache->scale;
    // Normals scale inversely to positions. These products are the inverse scales times s[0] *
    // s[1] * s[2], which avoids dividing by a zero scale. Scale (2,1,1) gives (1,2,2), in the
    // ratio of (1/2,1,1).
    const double factor[3] = {s[1] * s[2], s[0] * s[2], s[0] * s[1]};
    Vector blended = {0, 0, 0};
    const double wk[3] = {w.x, w.y, w.z};
    for (int k = 0; k < 3; ++k) {
        const Vector& n = stored[f.v[k]];
        const Vector world = MapNoTrans({n.x * factor[0], n.y * factor[1], n.z * factor[2]}, meshToWorld);
        blended = {blended.x + wk[k] * world.x, blended.y + wk[k] * world.y, blended.z + wk[k] * world.z};
    }
    if (weights) *weights = w;
    return Unit(blended);
}
