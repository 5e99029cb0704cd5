#pragma once
// The generated geometry of one mesh read back from the scene, with the checks every primitive passes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/scene/Scene.h"

struct MeshGeometry {
    std::vector<Vector> vertices, normals;
    std::vector<QvPoint> texture;
    std::vector<MeshFace> faces;

    MeshGeometry(const Scene& scene, Mint m) {
        Read(scene, m, kMeshVertices, vertices);
        Read(scene, m, kMeshNormals, normals);
        Read(scene, m, kMeshTexCoords, texture);
        Read(scene, m, kMeshFacets, faces);
    }

    // The unit normal of facet f by its winding (counter-clockwise seen from the front).
    Vector FacetNormal(const MeshFace& f) const {
        const Vector &a = vertices[f.v[0]], &b = vertices[f.v[1]], &c = vertices[f.v[2]];
        const Vector e = {b.x - a.x, b.y - a.y, b.z - a.z}, g = {c.x - a.x, c.y - a.y, c.z - a.z};
        const Vector n = {e.y * g.z - e.z * g.y, e.z * g.x - e.x * g.z, e.x * g.y - e.y * g.x};
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return {n.x / length, n.y / length, n.z / length};
    }

    // Per-vertex lists as long as the vertex list, facet corners inside it, no degenerate facet.
    void ExpectSound() const {
        ASSERT_EQ(normals.size(), vertices.size());
        ASSERT_EQ(texture.size(), vertices.size());
        const int n = static_cast<int>(vertices.size());
        for (const MeshFace& f : faces) {
            for (int v : f.v) ASSERT_TRUE(v >= 0 && v < n) << v;
            const Vector normal = FacetNormal(f);
            ASSERT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z));
        }
    }

  private:
    template <class T>
    static void Read(const Scene& scene, Mint m, int field, std::vector<T>& out) {
        const int n = scene.GetCount(kMeshRoot, m, field);
        const T* first = static_cast<const T*>(scene.GetQuickListPtr(0, sizeof(T), kMeshRoot, m, field, 0));
        if (first) out.assign(first, first + n);
    }
};

inline double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
