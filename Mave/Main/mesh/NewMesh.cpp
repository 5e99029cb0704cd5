// The mesh record's defaults: a new mesh and the reset of its texture settings.

#include <cstdint>
#include <cstring>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/RUID.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Index of the preference that NewMesh reads once, at its end; the value is stored in the mesh
// record, so it is a starting value for that mesh.
constexpr int kPrefShadowLevel = 22;
// Only the top bit is set and the other 31 are zero. ResetMeshTexture stores it as element 0 of
// the frame list, whose prototype has all 32 bits set.
constexpr uint32_t kFrameZeroOn = 0x80000000u;

// Writes the fields of one mesh.
struct RecordWriter {
    Scene* scene;
    Mint m;

    void Int(int field, int32_t value) const { SetInt(scene, value, kMeshRoot, m, field); }
    void Dbl(int field, double value) const { SetDouble(scene, value, kMeshRoot, m, field); }
    void Vec(int field, double x, double y, double z) const {
        // Set takes a block of bytes and its size, so the components are packed into one array of
        // 24 bytes first.
        const double v[3] = {x, y, z};
        scene->Set(DT_VEC, v, sizeof v, kMeshRoot, m, field);
    }
    void Pnt(int field, double u, double v) const {
        const double p[2] = {u, v};
        scene->Set(DT_PNT, p, sizeof p, kMeshRoot, m, field);
    }
    void Id(int field, RUID id) const { SetRUIDValue(scene, id, kMeshRoot, m, field); }
    void Str(int field, const char* text) const { SetText(scene, text, kMeshRoot, m, field); }
    // A datum of no bytes (an empty texel or alpha block).
    void Empty(int field, int type) const { scene->Set(type, nullptr, 0, kMeshRoot, m, field); }
    // An empty list with the prototype.
    void List(int field, int type, const void* prototype, int size) const {
        // The prototype must really hold size bytes; the typed helpers below get this right by
        // passing the size of the value they build.
        MakeList(scene, type, prototype, size, kMeshRoot, m, field);
    }
    void IntList(int field, int32_t prototype) const { List(field, DT_INT, &prototype, 4); }
    void VecList(int field, double x, double y, double z) const {
        const double v[3] = {x, y, z};
        List(field, DT_VEC, v, sizeof v);
    }
    void PntList(int field) const {
        const double p[2] = {0, 0};
        List(field, DT_PNT, p, sizeof p);
    }
    // An empty list whose prototype record is size bytes of fill.
    void FilledList(int field, int type, int size, unsigned char fill) const {
        // The buffer is kStrokeHdrBytes long whatever the record type, so size must not exceed
        // that. A fill of 0xFF makes every 32-bit integer in the record read as -1, and a fill of
        // 0 makes it read as 0.
        unsigned char prototype[kStrokeHdrBytes];
        std::memset(prototype, fill, sizeof prototype);
        List(field, type, prototype, size);
    }
};

}  // namespace

// Appends a mesh at the end of the mesh table, gives its fields their defaults and returns its
// index, or -1 when the table or the new node cannot be had. The caller fills in geometry
// afterwards, as all the geometry lists start empty.
Mint MeshAccess::NewMesh() {
    Scene* scene = GetScene();
    // An absent table is created on first use; a root that holds something other than a node is
    // left untouched and the call fails.
    if (scene->GetSafeType(kMeshRoot) == DT_NUL) scene->Sprout(kMeshRoot);
    if (scene->GetSafeType(kMeshRoot) != DT_NOD) return -1;
    // The count is taken before the node is added, so it is the index of the new mesh: with three
    // meshes present, indices 0 to 2, the new one is 3.
    const Mint m = scene->GetCount(kMeshRoot);
    scene->Sprout(kMeshRoot, m);
    if (scene->GetSafeType(kMeshRoot, m) != DT_NOD) return -1;
    const RecordWriter w{scene, m};

    w.Id(kMeshId, NewRUID());

    w.Str(kMeshName, "Unknown");
    w.Int(kMeshObject, -1);
    w.Int(kMeshShown, 1);
    w.Vec(kMeshScale, 1, 1, 1);
    w.Int(kMeshTwoSided, 0);
    w.Int(kMeshInverted, 0);
    w.Int(kMeshColour, 0xFF00FF);
    // Nine values of a 3 x 3 identity, then three zeros for the offset. The ones stand at 0, 4 and
    // 8, not at 0, 5 and 10 as they would in rows of four.
    const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    scene->Set(DT_XFM, identity, sizeof identity, kMeshRoot, m, kMeshTransform);
    w.VecList(kMeshVertices, 0, 0, 0);
    // Corners of -1 refer to no vertex, so a facet that still has its prototype value cannot be
    // mistaken for one using vertex 0.
    const MeshFace noFace = {0, {-1, -1, -1}};
    w.List(kMeshFacets, DT_FACE, &noFace, sizeof noFace);
    w.Vec(kMeshBoundMin, 0, 0, 0);
    w.Vec(kMeshBoundMax, 0, 0, 0);
    w.Str(kMeshKind, "Custom");
    // The prototype normal has unit length, unlike the zero vector used for positions.
    w.VecList(kMeshNormals, 0, 0, 1);
    w.PntList(kMeshTexCoords);
    w.Pnt(kMeshTexMin, 0, 0);
    w.Pnt(kMeshTexMax, 0, 0);
    w.IntList(kMeshFlagIndex, -1);
    w.IntList(kMeshGeometry19, -1);
    w.IntList(kMeshFlagWords, 0);
    w.IntList(kMeshFacetWords, 0);
    w.Int(21, -1);
    w.Int(22, -1);
    w.Int(23, 0);
    w.Int(kMeshPositionOnly, 0);
    w.Str(24, "");
    w.Str(25, "");
    w.Dbl(26, 1.0);

    // With -1 every flag bit is set, so all three groups of texture settings are written. The mesh
    // node must exist by now, because the reset returns early for an index that is not a mesh.
    ResetMeshTexture(m, -1);

    w.FilledList(kMeshLinks, DT_MTLINK, kMtLinkBytes, 0xFF);
    w.Int(55, 0);
    w.IntList(kMeshValues, static_cast<int32_t>(0xFF000000u));
    w.FilledList(kMeshStrokes, DT_STROKEHDR, kStrokeHdrBytes, 0);
    w.PntList(kMeshStrokePts);
    w.Int(kMeshPrimitive, -1);
    w.Vec(kMeshSegments, 5, 5, 5);
    w.FilledList(kMeshTriLinks, DT_TRILINK, kTriLinkBytes, 0xFF);
    scene->Sprout(kMeshRoot, m, kMeshSubTable);
    w.Id(56, 0);
    w.Int(57, -1);
    w.Int(58, 3);
    w.VecList(59, 0, 0, 0);
    w.PntList(60);
    w.Int(kMeshPlacementLock, 0);
    w.Str(kMeshVtxCacheName, "");
    w.Int(kMeshVtxCacheSwap, 1);
    w.Int(kMeshVtxCacheOffset, 0);
    w.Str(62, "");
    w.Int(63, 0);
    w.IntList(kMeshOrigVertex, -1);
    w.IntList(kMeshOrigNormal, -1);
    w.IntList(kMeshOrigTexture, -1);
    w.Int(67, 0);
    w.Int(68, 1);
    // One prototype serves the three lists of fields 69 to 71, which all start without keys.
    const GenKey channel = {{1, 0, 0}, -1, 1};
    for (int field = 69; field <= 71; ++field) w.List(field, DT_GENKEY, &channel, kGenKeyBytes);
    w.Id(72, 0);
    w.Id(kMeshPinTracker, 0);
    w.Vec(79, 0, 0, 0);
    w.Dbl(kMeshShadowLevel, PrefDouble(kPrefShadowLevel));
    return m;
}

// Bit 0 resets the main texture settings with their texels and frame list, bit 1 the tilt, bit 2
// the second texture. Flags of 6, for example, keep the main texture and reset the other two; 0
// changes nothing.
void MeshAccess::ResetMeshTexture(Mint m, int flags) {
    if (!IsMesh(m)) return;
    Scene* scene = GetScene();
    const RecordWriter w{scene, m};
    if (flags & 1) {
        w.Str(27, "");
        w.Int(28, 0);
        w.Int(kMeshTexEnabled, 0);
        w.Int(kMeshTexMode, 2);
        w.Int(kMeshTexGarbage, 0);
        w.Int(kMeshTexBlocking, 0);
        w.Int(kMeshTexWidth, 1024);
        w.Int(kMeshTexHeight, 1024);
        w.Int(kMeshTexFormat, 0);
        w.Int(kMeshTexFilter, 1);
        w.Int(kMeshTexShot, -1);
        w.Str(38, "");
        // The ramp is copied from the scene's own setting, so the mesh gets the value current at
        // the time of the reset.
        double ramp[3];
        ReadDatum(scene, kMeshSceneRoot, kSceneAlphaRamp, -1, ramp, sizeof ramp);
        scene->Set(DT_VEC, ramp, sizeof ramp, kMeshRoot, m, kMeshAlphaRamp);
        w.Empty(kMeshTexture, DT_TEXTURE);
        w.Empty(kMeshTexAlpha, DT_ALPHAS);
        const uint32_t noFrame = 0xFFFFFFFFu;
        // The list is made anew first, which drops the earlier frame keys; element 0 is then set
        // in it. In the other order the new key would be lost with the old list.
        w.List(kMeshTexFrames, DT_ENAKEY, &noFrame, kEnaKeyBytes);
        scene->Set(DT_ENAKEY, &kFrameZeroOn, kEnaKeyBytes, kMeshRoot, m, kMeshTexFrames, 0);
    }
    if (flags & 2) w.Dbl(kMeshTilt, 0.1);
    if (flags & 4) w.Empty(kMeshTexture2, DT_TEXTURE);
}
