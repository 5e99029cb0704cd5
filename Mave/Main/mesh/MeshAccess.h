#pragma once
// The mesh facet: the meshes of root table 4 (record in MeshRecord.h). The facet holds no state: the
// application object supplies the scene and its sibling object and tracker facets over the same scene.
// Every edit is an undoable tree edit; no operation closes an undo step (the caller's Scene::Accept
// does). Operations on a Mint that names no mesh table change nothing and read as an empty mesh. One
// thread at a time uses a scene.

#include <cstdint>

#include "Mave/Main/facets/ISceneAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"

class GMCache;
class ObjectAccess;
class TrackerAccess;
struct CuMapInt;
struct FRGBA;
struct MeshOriginalDesc;
struct Transform;
struct Vector;

class MeshAccess : public ISceneAccessor {
  public:
    // What only the application object knows: its object and tracker facets.
    virtual ObjectAccess& GetObjectAccess() = 0;
    virtual TrackerAccess& GetTrackerAccess() = 0;
    // The mesh's current geometry cache for the frame, made or remade as needed (GMCacheList::Get);
    // null for an index that names no mesh. Valid until the next call for the same mesh.
    virtual GMCache* GetGMCache(Mint m, int frame) = 0;

    // Appends a mesh with every default (creating root table 4 when absent), identified by a new RUID
    // larger than any issued before, and returns its index (the previous mesh count); -1, with nothing
    // written, when root slot 4 holds something other than a table.
    Mint NewMesh();
    // Resets groups of texture fields: flag 1 the texture settings (fields 27 to 40, 42, 43), 2 the
    // tilt (47), 4 the second texel block (76); -1 all three.
    void ResetMeshTexture(Mint m, int flags);
    // Attaches the mesh to object (or detaches it with -1), keeping the objects' attached-mesh lists in
    // step; nothing while the placement lock (field 61) is on or for an object index that names none.
    void SetMeshObject(Mint m, Pint object);
    // The mesh-to-world transform at the frame: field 7, moved by the world position of the tracker the
    // mesh is pinned to (when that point is solved at the frame), then carried by the owner's transform
    // (only its translation with field 50 on). The scale of field 3 is not part of it. An owner index
    // that names no object counts as no owner.
    void GetMeshNetTrans(Mint m, int frame, Transform& out);
    // Removes vertices, facets and everything that depends on them; field 18 keeps its length.
    void ClearMeshGeometry(Mint m);
    // Remove the vertex normals, or the texture coordinates, with their original numbering.
    void ClearMeshVertexNormals(Mint m);
    void ClearMeshTextureCoords(Mint m);
    // Fields 10 and 11 = the per-axis minimum and maximum of the vertices; without vertices
    // (FLT_MAX, ...) and (-FLT_MAX, ...).
    void CalcMeshBoundBox(Mint m);
    // Fields 15 and 16 = the minimum and maximum texture coordinates; nothing without any.
    void CalcMeshTextureRange(Mint m);
    // Removes vertex v and its per-vertex attributes (those of the original numbering only when complete);
    // facets are left for the caller to renumber.
    void DeleteRawVertex(Mint m, int v);
    // Adds m to, or removes it from, the scene's ascending selected-mesh list (scene field 63, made by the
    // new-scene set-up; nothing is added without it), after clearing the single selection.
    void SetMeshSelected(Mint m, int selected);

    // Original numbering (fields 64 to 66, per vertex; -1 no number). A map is complete when its list is
    // non-empty, of 4-byte records and as long as the vertex list; otherwise it counts as absent.
    // 1 when the map is complete, else 0.
    int MeshHasOriginalVertexNumbers(Mint m) const;
    int MeshHasOriginalNormalNumbers(Mint m) const;
    int MeshHasOriginalTextureNumbers(Mint m) const;
    // How many original numbers a complete map spans (its largest entry + 1); 0 for an absent map.
    int NumberOriginalVertices(Mint m) const;
    int NumberOriginalNormals(Mint m) const;
    int NumberOriginalTextures(Mint m) const;
    // Removes all three maps and the cached derivatives.
    void ClearMeshOriginals(Mint m);
    // Fills out with the two-way maps of the three kinds and returns the vertex count; 0, out zeroed,
    // for a mesh without vertices. The maps are cached on the node of field 64 and reused while the
    // vertex count and the three list lengths are unchanged, unless rebuild is non-zero. The arrays
    // belong to the cache: they stay valid until it is dropped (a later call that rebuilds,
    // ClearMeshScratchData, or the node's deletion). A kind whose largest number is 2^26 or more
    // counts as absent, and without a list at field 64 to hold the cache the result is 0.
    int GetMeshOriginalMaps(Mint m, MeshOriginalDesc& out, int rebuild);
    // Discards the cached derivatives of the mesh: the first 'MeRp' entry on field 8, 'MeOr' on 64,
    // 'MeUn' on 13 and 'MeEj' on 9. With m = -1 the four are looked for on root table 4 itself.
    void ClearMeshScratchData(Mint m);

    // Applies the alpha paint strokes of field 45 in list order (only the last one when lastOnly is not
    // 0) to texels, width times height in row-major order, changing only their alpha. A stroke whose
    // points lie outside field 46, or whose radius, strength or points are not finite numbers or are
    // too fine for its length, paints nothing. Runs blocks of texels on task_server.
    void Paint(Mint m, FRGBA* texels, int width, int height, int lastOnly);

    // Analytic primitives, in the mesh's own coordinates; placement and size stay with fields 7 and 3.
    // Replaces the geometry of m (ClearMeshGeometry) with the unit primitive of the kind: 0 box, 1
    // pyramid, 2 plane, 3 sphere, 4 closed cylinder, 5 cone, 8 point matrix, 11 disk, 13 dome. Field
    // 48 becomes the kind; the segment counts are the kind's defaults, stored in field 49, when
    // useDefaults is non-zero, else field 49 rounded to the nearest integers (ties to even). Every
    // vertex but the point matrix's gets its normal and texture coordinate; bounds (and but for the
    // point matrix the texture range) are recomputed. Returns 1 when built; 0, with the mesh untouched,
    // for a kind that builds nothing, a mesh that does not exist, or counts outside the kind's range
    // (1 to 1000, the sphere's rows from 2; the point matrix 2 to 100).
    int AnalyBlast(Mint m, int kind, int useDefaults);
    // Appends a flat face of na x nb quads: vertex P(r, c) = origin + c edgeU / na + r edgeV / nb for
    // r = 0..nb, c = 0..na, with the normal as given and a texture coordinate in map's rectangle, and
    // two counter-clockwise facets per quad (seen from the normal's side, edgeU right, edgeV up; the
    // quad's diagonal is no outline edge). Orientation 0 runs c along u and r along v; 1 runs c along
    // v and r along -u; 2 runs c along -u and r along -v; 3 runs c along -v and r along u (codes
    // outside 1 to 3 read as 0). Adds nothing unless na and nb are both at least 1.
    void BlastBoxSide(Mint m, const Vector& origin, const Vector& normal, const Vector& edgeU,
                      const Vector& edgeV, int na, int nb, CuMapInt& map);
    // Appends a triangular side of nu x nr segments narrowing from the base edge origin .. origin +
    // baseEdge (row 0) to the apex (0, 0, 1) (row nr), with the normal normalised (kept when of length
    // 0) and texture coordinates as BlastBoxSide's (na = nu, nb = nr) drawn towards the middle (0.5)
    // of the axis the columns run along as the rows near the apex. Each of the nu apex triangles has
    // its own copy of the apex. Adds nothing unless nu and nr are both at least 1.
    void BlastPyrSide(Mint m, const Vector& origin, const Vector& normal, const Vector& baseEdge, int nu,
                      int nr, CuMapInt& map);

    // Geometric queries on the mesh at the frame, in world coordinates, from its geometry cache; the
    // cache must not change while they run. Facets with a corner outside the vertex list are passed
    // over.
    //
    // The unit normal at point on facet: the flat normal by winding when the mesh has no vertex
    // normals (field 13) or is deformed by a hierarchy; otherwise the vertex normals of the facet's
    // corners (scaled for the mesh scale, rotated to world) blended by the barycentric weights of the
    // point projected onto the facet's plane, which go to weights when it is not null. The zero vector
    // for a degenerate facet or one that does not exist.
    Vector MeshNormal(Mint m, int facet, int frame, const Vector& point, Vector* weights);
    // The distance along direction (in units of its length) to the nearest facet the ray meets, from
    // either side, at a distance from 0 to below 1e10; -1.0 for none, with normal and facet untouched.
    // Points on a facet's edges or vertices meet it; of facets at the same distance the lowest index
    // wins, so the result is the same for any thread count. On a hit, facet gets the facet index and
    // normal the facet's unit world-space normal (each when not null). With camera 0 or more, a mesh
    // that is not position-only and a camera with an anamorphic distance, the mesh is first bent the
    // way that camera sees it (on the application object's scene; other scenes have no lenses). Runs on task_server, or inline when it is busy or absent.
    double MeshIntersect(Mint m, int frame, Pint camera, const Vector& origin, const Vector& direction,
                         Vector* normal, int* facet);

  protected:
    ~MeshAccess() = default;

  private:
    // Whether m names a mesh table: edits along a path through -1 would end higher up the tree.
    bool IsMesh(Mint m) const;
    // The length of the list at field, 0 when absent.
    int FieldCount(Mint m, int field) const;
    // The complete map of the field (64, 65 or 66), or null.
    const int32_t* CompleteMap(Mint m, int field) const;
    int NumberOriginals(Mint m, int field) const;
};
