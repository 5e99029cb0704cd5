/*
 * Adds vertices and facets to a mesh through scene edits, and works out which indices the facets
 * of a regular grid must use. PrimitiveWriter keeps no count of its own but asks the scene at each
 * append. VertexGrid relies on its vertices having been appended consecutively from its base, and
 * corrects for those removed through it.
 */
#include "Mave/Main/mesh/PrimitiveWriter.h"

#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/scene/Scene.h"

int PrimitiveWriter::VertexCount() const {
    const Scene* scene = meshes_.GetScene();
    return scene->GetSafeType(kMeshRoot, m_, kMeshVertices) == DT_LIS
               ? scene->GetCount(kMeshRoot, m_, kMeshVertices)
               : 0;
}

// The index is read once, before the first Set lengthens the vertex list; reading it again for the
// normal would give a position one too far.
void PrimitiveWriter::AddVertex(const Vector& position, const Vector& normal, double u, double v) {
    Scene* scene = meshes_.GetScene();
    const int at = VertexCount();
    const QvPoint texture = {u, v};
    scene->Set(DT_VEC, &position, kVecBytes, kMeshRoot, m_, kMeshVertices, at);
    scene->Set(DT_VEC, &normal, kVecBytes, kMeshRoot, m_, kMeshNormals, at);
    scene->Set(DT_PNT, &texture, kPntBytes, kMeshRoot, m_, kMeshTexCoords, at);
}

void PrimitiveWriter::AddFacet(int edges, int a, int b, int c) {
    Scene* scene = meshes_.GetScene();
    const MeshFace face = {edges, {a, b, c}};
    const int at = scene->GetSafeType(kMeshRoot, m_, kMeshFacets) == DT_LIS
                       ? scene->GetCount(kMeshRoot, m_, kMeshFacets)
                       : 0;
    scene->Set(DT_FACE, &face, sizeof face, kMeshRoot, m_, kMeshFacets, at);
}

// Later vertices shift down, so a vertex of a VertexGrid should go through VertexGrid::Remove,
// which also records it.
void PrimitiveWriter::RemoveVertex(int v) { meshes_.DeleteRawVertex(m_, v); }

// With base 10, four columns and G(1, 0) removed, G(1, 2) was created as number 6 and is now at 10
// + 6 - 1 = 15.
int VertexGrid::At(int row, int column) const {
    const int created = row * columns_ + column;
    int below = 0;
    for (int r : removed_)
        if (r < created) ++below;
    return base_ + created - below;
}

void VertexGrid::Remove(PrimitiveWriter& out, int row, int column) {
    out.RemoveVertex(At(row, column));
    // Creation numbers do not change when other vertices go, so earlier entries stay valid.
    removed_.push_back(row * columns_ + column);
}

// Each row needs columns + 1 vertices. Flags 5 and 3 both leave out the diagonal shared by the two
// triangles.
void VertexGrid::AddQuads(PrimitiveWriter& out, int fromRow, int toRow, int columns) const {
    for (int r = fromRow; r < toRow; ++r) {
        for (int c = 0; c < columns; ++c) {
            out.AddFacet(5, At(r, c), At(r, c + 1), At(r + 1, c));
            out.AddFacet(3, At(r, c + 1), At(r + 1, c + 1), At(r + 1, c));
        }
    }
}

void VertexGrid::AddBands(PrimitiveWriter& out, int fromRow, int toRow, int columns) const {
    for (int r = fromRow; r < toRow; ++r) {
        for (int c = 0; c < columns; ++c) {
            out.AddFacet(3, At(r + 1, c + 1), At(r + 1, c), At(r, c));
            out.AddFacet(3, At(r, c), At(r, c + 1), At(r + 1, c + 1));
        }
    }
}

void VertexGrid::AddLowerFan(PrimitiveWriter& out, int row, int columns) const {
    for (int c = 0; c < columns; ++c) out.AddFacet(7, At(row, c), At(row + 1, c + 1), At(row + 1, c));
}

// Each facet takes the apex copy at c + 1, so the copy at column 0 is not used; the lower fan
// instead leaves out the last pole copy.
void VertexGrid::AddUpperFan(PrimitiveWriter& out, int row, int columns) const {
    for (int c = 0; c < columns; ++c) out.AddFacet(7, At(row, c), At(row, c + 1), At(row + 1, c + 1));
}
