#pragma once
// The mesh record: mesh m is entity m of root table 4, a table whose slot n holds field n. The record is
// part of the scene file, so its field numbers, data types and element layouts (packed, in the byte order
// of the machine that wrote the file) are a file format. Meshes are numbered 0 to count - 1 without gaps
// and lie in ascending order of field 53, their identity.
//
// Per-vertex lists (13 normals, 14 texture coordinates, 54 values, 64 to 66 original numbers) are
// either empty or exactly as long as the vertex list 8; every vertex index of a facet is below its
// length. Data read from a file may break these rules, so readers check them.

#include <cstdint>

// Root tables and the scene fields the mesh code keeps.
enum MeshPaths : int {
    kMeshSceneRoot = 0,
    kMeshTrackerRoot = 2,
    kMeshObjectRoot = 3,
    kMeshRoot = 4,
    kSceneSelectedMeshes = 63,  // scene field: selected mesh indices (DT_INT), ascending, no repeats
    kSceneAlphaRamp = 65,       // scene field: DT_VEC copied into a mesh's field 42 on texture reset
};

// Mesh fields that have a meaning in the core; the others are created with their defaults only.
enum MeshField : int {
    kMeshName = 0,          // DT_STR
    kMeshObject = 1,        // Pint owner, -1 none; changed only through MeshAccess::SetMeshObject
    kMeshShown = 2,         // rendered by hierarchy visibility when non-zero
    kMeshScale = 3,         // DT_VEC, applied to vertices before the transform
    kMeshTwoSided = 4,      // no back-face test when non-zero
    kMeshInverted = 5,      // facet normals negated when non-zero
    kMeshColour = 6,        // 24-bit display colour
    kMeshTransform = 7,     // DT_XFM mesh to parent
    kMeshVertices = 8,      // DT_VEC list, mesh coordinates, unscaled
    kMeshFacets = 9,        // DT_FACE list
    kMeshBoundMin = 10,     // DT_VEC
    kMeshBoundMax = 11,     // DT_VEC
    kMeshKind = 12,         // DT_STR "Custom", or the primitive's kind
    kMeshNormals = 13,      // DT_VEC list, per vertex
    kMeshTexCoords = 14,    // DT_PNT list, per vertex
    kMeshTexMin = 15,       // DT_PNT
    kMeshTexMax = 16,       // DT_PNT
    kMeshFlagIndex = 17,    // DT_INT list of indices into field 18
    kMeshFlagWords = 18,    // DT_INT list
    kMeshGeometry19 = 19,   // DT_INT list emptied with the geometry
    kMeshFacetWords = 20,   // DT_INT list, as many elements removed as the mesh had facets
    kMeshTexEnabled = 29,   // texture extraction on
    kMeshTexMode = 30,      // non-zero makes an alpha channel
    kMeshTexGarbage = 31,   // garbage splines honoured
    kMeshTexBlocking = 32,  // hides what lies behind it during extraction
    kMeshTexWidth = 33,
    kMeshTexHeight = 34,
    kMeshTexFrames = 35,     // DT_ENAKEY list of frames taking part in extraction
    kMeshTexture = 36,       // DT_TEXTURE, 16 bytes per texel
    kMeshTexFormat = 37,     // 0 8-bit, 1 16-bit, 2 half, 3 float, 100 obsolete half, -1 any
    kMeshTexFilter = 39,     // sampling filter type
    kMeshTexShot = 40,       // -1 the active shot
    kMeshAlphaRamp = 42,     // DT_VEC low, power, high
    kMeshTexAlpha = 43,      // DT_ALPHAS, 4 bytes per texel
    kMeshLinks = 44,         // DT_MTLINK list
    kMeshStrokes = 45,       // DT_STROKEHDR list
    kMeshStrokePts = 46,     // DT_PNT list
    kMeshTilt = 47,          // DT_DBL
    kMeshPrimitive = 48,     // primitive kind last generated, -1 none
    kMeshSegments = 49,      // DT_VEC segment counts
    kMeshPositionOnly = 50,  // the owner contributes only its translation
    kMeshTriLinks = 51,      // DT_TRILINK list
    kMeshSubTable = 52,
    kMeshId = 53,      // DT_RUID
    kMeshValues = 54,  // DT_INT list, per vertex
    kMeshPlacementLock = 61,
    kMeshOrigVertex = 64,    // DT_INT list, per vertex
    kMeshOrigNormal = 65,    // DT_INT list, per vertex
    kMeshOrigTexture = 66,   // DT_INT list, per vertex
    kMeshShadowLevel = 73,   // DT_DBL
    kMeshVtxCacheName = 74,  // DT_STR, empty for none
    kMeshVtxCacheSwap = 75,
    kMeshTexture2 = 76,  // DT_TEXTURE
    kMeshVtxCacheOffset = 77,
    kMeshPinTracker = 78,  // DT_RUID of the tracker the mesh is pinned to, 0 none
};

// One facet (DT_FACE, 16 bytes), always a triangle: bit k of edges belongs to the edge from corner k to
// corner k + 1 (mod 3); the corners index the vertex list.
struct MeshFace {
    int32_t edges;
    int32_t v[3];
};
static_assert(sizeof(MeshFace) == 16, "DT_FACE layout");

// The head of one alpha paint stroke (DT_STROKEHDR, 64 bytes): its points are pointCount elements of
// field 46 from firstPoint on, texture positions (u, v) from 0 to 1. kind 0 is a smooth curve through the
// points, 1 a polyline. The last 40 bytes are kept for the editor.
struct MeshStrokeHeader {
    float strength;  // above 0 towards opaque, below 0 towards transparent
    float radius;    // fraction of the larger texture side
    float hardness;  // part of the radius painted at full strength, 0 to below 1
    int32_t firstPoint;
    int32_t pointCount;
    int32_t kind;
    unsigned char editor[40];
};
static_assert(sizeof(MeshStrokeHeader) == 64, "DT_STROKEHDR layout");

// Record sizes of the mesh's element types.
constexpr int kVecBytes = 24;
constexpr int kPntBytes = 16;
constexpr int kXfmBytes = 96;
constexpr int kMtLinkBytes = 12;
constexpr int kTriLinkBytes = 32;
constexpr int kStrokeHdrBytes = 64;
