/*
 * Builds the box, the pyramid and the plane from flat grids of vertices. The box and the pyramid
 * describe each face by a corner, a normal and full-length edges, pair it with a texture
 * rectangle, and leave the vertices and facets to MeshAccess's side builders. The plane has a
 * single face with a direct texture mapping, so it writes its grid itself.
 */
#include "Mave/Main/mesh/FlatPrimitives.h"

#include "Mave/Main/mesh/BoxUnfolding.h"
#include "Mave/Main/mesh/CuMapInt.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/PrimitiveWriter.h"
#include "Mave/Main/numerics/Vector.h"

void BlastBox(MeshAccess& meshes, Mint m, const int n[3]) {
    const int nx = n[0], ny = n[1], nz = n[2];
    CuMapInt maps[kBoxFaces];
    if (UnfoldBox(nx, ny, nz, maps) < 0) return;
    // The rows must stay in BoxFace order because maps[f] is matched to them by index. In each row
    // edgeU x edgeV equals the outward normal, so each grid runs the same way round seen from
    // outside.
    const struct {
        Vector origin, normal, edgeU, edgeV;
        int na, nb;
    } kFaces[kBoxFaces] = {
        {{-0.5, -0.5, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, nx, nz},
        {{0.5, 0.5, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, nx, nz},
        {{-0.5, 0.5, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, ny, nz},
        {{0.5, -0.5, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, ny, nz},
        {{-0.5, -0.5, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, nx, ny},
        {{-0.5, 0.5, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, nx, ny},
    };
    for (int f = 0; f < kBoxFaces; ++f) {
        const auto& face = kFaces[f];
        meshes.BlastBoxSide(m, face.origin, face.normal, face.edgeU, face.edgeV, face.na, face.nb, maps[f]);
    }
}

void BlastPyramid(MeshAccess& meshes, Mint m, const int n[3]) {
    const int nx = n[0], ny = n[1], nz = n[2];
    // The texture is nz segments of arm on either side of the base: nx = 2 and nz = 1 give wx = 4
    // and a middle from 1/4 to 3/4.
    const double wx = nx + 2 * nz, wy = ny + 2 * nz;
    const double middleU[2] = {nz / wx, (nz + nx) / wx};
    const double middleV[2] = {nz / wy, (nz + ny) / wy};
    // The normals are perpendicular to the slopes but not of unit length; BlastPyrSide normalises
    // them. Each orientation lays the side's base row against the middle rectangle and its apex on
    // the texture's outer edge.
    const struct {
        Vector origin, normal, baseEdge;
        int nu;
        CuMapInt map;
    } kSides[] = {
        {{-0.5, -0.5, 0}, {0, -1, 0.5}, {1, 0, 0}, nx, {middleU[0], middleU[1], middleV[1], 1, 0}},
        {{0.5, 0.5, 0}, {0, 1, 0.5}, {-1, 0, 0}, nx, {middleU[0], middleU[1], 0, middleV[0], 2}},
        {{-0.5, 0.5, 0}, {-1, 0, 0.5}, {0, -1, 0}, ny, {0, middleU[0], middleV[0], middleV[1], 1}},
        {{0.5, -0.5, 0}, {1, 0, 0.5}, {0, 1, 0}, ny, {middleU[1], 1, middleV[0], middleV[1], 3}},
    };
    for (const auto& side : kSides) {
        // BlastPyrSide takes the map by non-const reference, so it gets a copy of the constant
        // table's entry.
        CuMapInt map = side.map;
        meshes.BlastPyrSide(m, side.origin, side.normal, side.baseEdge, side.nu, nz, map);
    }
    CuMapInt base = {middleU[0], middleU[1], middleV[0], middleV[1], 0};
    meshes.BlastBoxSide(m, {-0.5, 0.5, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, nx, ny, base);
}

void BlastPlane(MeshAccess& meshes, Mint m, const int n[3]) {
    const int nx = n[0], ny = n[1];
    PrimitiveWriter out(meshes, m);
    const VertexGrid grid(out.VertexCount(), nx + 1);
    for (int r = 0; r <= ny; ++r) {
        for (int c = 0; c <= nx; ++c) {
            // nx and ny must be at least 1 here, as they are divisors.
            const double u = double(c) / nx, v = double(r) / ny;
            out.AddVertex({u - 0.5, v - 0.5, 0}, {0, 0, 1}, u, v);
        }
    }
    grid.AddQuads(out, 0, ny, nx);
}
