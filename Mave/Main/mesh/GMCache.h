#pragma once
// One mesh's geometry ready for geometric queries: the vertices of field 8 times the scale of field 3,
// in double precision when city-sized models are on and in single precision otherwise (or a vertex-
// cache file's points at a frame), with face normals, face centres and smoothed vertex normals on
// request. A mesh whose object is deformed by a hierarchy keeps its frame and holds the vertices its
// hierarchy deforms them to at that frame (vertex-cache geometry is not deformed). Not locked: made and
// loaded on the caller's thread; parallel readers only read the arrays after loading. Facets with a corner
// outside the vertex list are passed over by every consumer.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/scene/RUID.h"

class MeshAccess;
struct MeshFace;

class GMCache {
  public:
    enum Flags : int {
        kDoubleVertices = 1,  // the double array holds the vertices
        kDeformed = 2,        // the object hierarchy deforms the mesh
        kFromVtxCache = 4,    // the vertices come from a vertex-cache file
    };

    // Reads the mesh's identity, counts, scale and vertex-cache settings; no vertex is loaded yet. The
    // facet keeps the scene and must outlive the cache.
    GMCache(MeshAccess* meshes, Mint mesh, int frame);
    // Frees every array.
    ~GMCache();
    GMCache(const GMCache&) = delete;
    GMCache& operator=(const GMCache&) = delete;

    // Loads the vertices once; with withNormals non-zero also builds face and vertex normals. false,
    // with nothing loaded, when memory runs out.
    bool LoadVertices(int withNormals);
    // Face normals and centres, once (loads the vertices first). Unit normals by winding, negated for
    // an inverted mesh (field 5), (0, 0, 0) for a degenerate facet; computed on the worker pool.
    bool BuildFaceNorms();
    // Vertex normals: the mean of the face normals of the facets using each vertex, not normalised
    // again; a vertex no facet uses gets its stored normal (field 13) or (0, 0, 1).
    void SmoothNormals();
    // Whether the cache was made from the mesh as it is now (identity, vertex and facet counts, scale)
    // and holds the frame's geometry.
    bool FitsMesh(int frame) const;
    // Whether facet f's corners all lie in the vertex list.
    bool FacetIsSound(const MeshFace& f) const;
    // Facet f of the mesh record, or null past the end; valid while the mesh's facet list is unchanged.
    const MeshFace* Facets() const;

    MeshAccess* scene;
    Mint mesh;
    RUID meshIdentity;
    RUID cacheIdentity;
    int flags = 0;
    RString meshName;
    RString vtxCacheFile;
    int axisSwap = 0;
    int frameOffset = 0;
    int frame = -1;  // the frame of the geometry when deformed or from a vertex cache; -1 otherwise
    int vertexCount = 0;
    int vertexCapacity = 0;
    int facetCount = 0;
    int facetCapacity = 0;
    double scale[3] = {1, 1, 1};
    double* verticesD = nullptr;  // 3 per vertex, when kDoubleVertices
    float* verticesF = nullptr;   // 3 per vertex, otherwise
    double bounds[6];             // minimum corner then maximum corner; created empty
    float* vertexNormals = nullptr;
    float* faceNormals = nullptr;
    float* faceCentres = nullptr;
    bool loaded = false;

  private:
    bool LoadMeshVertices();
    bool LoadVtxCacheVertices();
    void Deform();
    void FreeVertices();
};

// The number of entries arrays of a cache hold for count items: count rounded up to a multiple of 64.
int GMCacheCapacity(int count);
