/*
 * Builds a grid of octahedra as a vertex list and a facet list held in memory, and puts them into
 * the mesh only when both are complete. The size of the markers comes from a preference, the grid
 * counts and the mesh scale. Facets refer to vertices by index, so the two lists are filled in
 * step, one octahedron at a time.
 */
#include "Mave/Main/mesh/PointMatrix.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kPrefMatrixMult = 177;
constexpr int kOctahedronVertices = 6;
constexpr int kOctahedronFacets = 8;

// Corners of the eight facets, outward, by vertex: 0 below, 1 to 4 around, 5 above.
constexpr int kOctahedron[kOctahedronFacets][3] = {
    {0, 2, 1}, {0, 4, 2}, {0, 3, 4}, {0, 1, 3}, {5, 1, 2}, {5, 2, 4}, {5, 4, 3}, {5, 3, 1},
};

// An empty list of count records holding the prototype; null when memory runs out.
ListHdr* NewList(int type, const void* prototype, int size, int count) {
    // The list can exist while its prototype could not be allocated, so both are tested before
    // Insert. Deleting a null list on the failure path does nothing.
    ListHdr* list = new (std::nothrow) ListHdr(type, prototype, size);
    if (list && list->prototype && list->Insert(count, 0)) return list;
    delete list;
    return nullptr;
}

}  // namespace

void BlastPointMatrix(MeshAccess& meshes, Mint m, const int n[3]) {
    const int nx = n[0], ny = n[1], nz = n[2];
    Scene* scene = meshes.GetScene();
    // The largest count sets the size for all axes: a preference of 1 with counts 2, 5 and 4 gives
    // 0.2.
    const double size = PrefDouble(kPrefMatrixMult) / std::max({nx, ny, nz});
    Vector scale;
    ReadDatum(scene, kMeshRoot, m, kMeshScale, &scale, sizeof scale);
    const double length = std::sqrt(scale.x * scale.x + scale.y * scale.y + scale.z * scale.z);
    // Dividing by the axis scale cancels the later scaling. For scale (2, 1, 1) the length is
    // about 2.449, so hx is 1.2247 * size and hy 2.449 * size; once scaled both are 2.449 * size.
    const auto half = [&](double s) { return s != 0 ? size * length / s : size * length; };
    const double hx = half(scale.x), hy = half(scale.y), hz = half(scale.z);

    const int points = nx * ny * nz;
    const Vector origin = {0, 0, 0};
    const MeshFace noFace = {0, {-1, -1, -1}};
    ListHdr* vertexList = NewList(DT_VEC, &origin, kVecBytes, kOctahedronVertices * points);
    ListHdr* facetList = NewList(DT_FACE, &noFace, sizeof noFace, kOctahedronFacets * points);
    if (!vertexList || !facetList) {
        delete vertexList;
        delete facetList;
        return;
    }
    Vector* vertex = reinterpret_cast<Vector*>(vertexList->data);
    MeshFace* facet = reinterpret_cast<MeshFace*>(facetList->data);
    int base = 0;
    for (int k = 0; k < nz; ++k) {
        // The divisor is zero for a count of 1, hence the minimum of 2. With nz = 3 the layers are
        // at 0, 0.5 and 1.
        const double z = double(k) / (nz - 1);
        for (int j = 0; j < ny; ++j) {
            const double y = double(j) / (ny - 1) - 0.5;
            for (int i = 0; i < nx; ++i) {
                // The two tips lie 1.41 half-sizes away, close to the square root of 2 that
                // separates the side vertices from the centre when hx and hy are equal.
                const double x = double(i) / (nx - 1) - 0.5;
                *vertex++ = {x, y, z - 1.41 * hz};
                *vertex++ = {x - hx, y - hy, z};
                *vertex++ = {x + hx, y - hy, z};
                *vertex++ = {x - hx, y + hy, z};
                *vertex++ = {x + hx, y + hy, z};
                *vertex++ = {x, y, z + 1.41 * hz};
                for (const auto& corners : kOctahedron)
                    *facet++ = {7, {base + corners[0], base + corners[1], base + corners[2]}};
                // Moves on to the next six vertices, so the second octahedron's corners are 6 to
                // 11.
                base += kOctahedronVertices;
            }
        }
    }
    scene->SetTree(vertexList, kMeshRoot, m, kMeshVertices);
    scene->SetTree(facetList, kMeshRoot, m, kMeshFacets);
}
