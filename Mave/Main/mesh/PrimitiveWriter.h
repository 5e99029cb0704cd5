#pragma once
// Appends the geometry of an analytic primitive to a mesh: every vertex with its normal (field 13) and
// texture coordinate (field 14) at the same index, facets at the end of field 9, one undoable edit each.

#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/Vector.h"

class MeshAccess;

class PrimitiveWriter {
  public:
    PrimitiveWriter(MeshAccess& meshes, Mint m) : meshes_(meshes), m_(m) {}

    // The length of the vertex list.
    int VertexCount() const;
    void AddVertex(const Vector& position, const Vector& normal, double u, double v);
    // A facet of corners a, b, c with the edge flags (bit k: edge from corner k to k + 1).
    void AddFacet(int edges, int a, int b, int c);
    // Removes vertex v with its normal and texture coordinate (MeshAccess::DeleteRawVertex).
    void RemoveVertex(int v);

  private:
    MeshAccess& meshes_;
    Mint m_;
};

// Vertex indices of a grid G(row, column) created row by row from index base, columns wide, some of
// whose vertices were removed afterwards: each removal moves the later vertices down by one.
class VertexGrid {
  public:
    VertexGrid(int base, int columns) : base_(base), columns_(columns) {}

    // The present index of G(row, column), which must not be a removed vertex.
    int At(int row, int column) const;
    // Removes G(row, column) from the mesh and from the numbering.
    void Remove(PrimitiveWriter& out, int row, int column);

    // Facets over the quads between rows r and r + 1, fromRow <= r < toRow, and columns c and c + 1,
    // c < columns, in the orders below; each bracket is (edge flags: corners).
    // Flat quads: (5: G(r, c), G(r, c+1), G(r+1, c)) and (3: G(r, c+1), G(r+1, c+1), G(r+1, c)).
    void AddQuads(PrimitiveWriter& out, int fromRow, int toRow, int columns) const;
    // Bands of surfaces of revolution: (3: G(r+1, c+1), G(r+1, c), G(r, c)) and
    // (3: G(r, c), G(r, c+1), G(r+1, c+1)).
    void AddBands(PrimitiveWriter& out, int fromRow, int toRow, int columns) const;
    // The fan opening the pole copies of row onto row + 1: (7: G(row, c), G(row+1, c+1), G(row+1, c)).
    void AddLowerFan(PrimitiveWriter& out, int row, int columns) const;
    // The fan closing row onto the apex copies of row + 1: (7: G(row, c), G(row, c+1), G(row+1, c+1)).
    void AddUpperFan(PrimitiveWriter& out, int row, int columns) const;

  private:
    int base_;
    int columns_;
    std::vector<int> removed_;  // creation indices of the removed vertices
};
