// The plain mesh accessors: owner, placement, clearing, bounds, vertex removal and selection.

#include "Mave/Main/mesh/MeshAccess.h"

#include <cfloat>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/SceneAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

// The records of the list at (4, m, field) when they are size bytes each, else null.
template <class T>
const T* Records(const Scene* scene, Mint m, int field) {
    // Asking for elements of sizeof(T) makes a list with records of another size come back null,
    // so callers never step through it with the wrong stride.
    return static_cast<const T*>(scene->GetQuickListPtr(0, sizeof(T), kMeshRoot, m, field, 0));
}

}  // namespace

// The sign test has to come first. A negative index ends a tree path early, so the type test alone
// would look at root table 4 itself, which is a table too, and pass.
bool MeshAccess::IsMesh(Mint m) const { return m >= 0 && GetScene()->GetSafeType(kMeshRoot, m) == DT_NOD; }

// Anything but a list counts as 0, so loops bounded by this result do nothing on an absent field.
int MeshAccess::FieldCount(Mint m, int field) const {
    const Scene* scene = GetScene();
    return scene->GetSafeType(kMeshRoot, m, field) == DT_LIS ? scene->GetCount(kMeshRoot, m, field) : 0;
}

// The link is held on both sides: the mesh names its object and the object lists its mesh. The old
// object's list is updated, then the new one's, then the mesh's own field.
void MeshAccess::SetMeshObject(Mint m, Pint object) {
    Scene* scene = GetScene();
    if (!IsMesh(m) || (object != -1 && !HasEntity(scene, kMeshObjectRoot, object))) return;
    if (scene->GetI(kMeshRoot, m, kMeshPlacementLock) != 0) return;
    ObjectAccess& objects = GetObjectAccess();
    // Read before the field is overwritten, since this is the only record here of which object's
    // list still holds the mesh.
    const Pint old = scene->GetI(kMeshRoot, m, kMeshObject);
    if (old >= 0) objects.InternalDropMesh(old, m);
    if (object >= 0) objects.InternalAddMesh(object, m);
    SetInt(scene, object, kMeshRoot, m, kMeshObject);
}

// Builds the result in a fixed order: own transform, pin offset, owner's pose. Each later step
// acts on what the earlier ones left in out.
void MeshAccess::GetMeshNetTrans(Mint m, int frame, Transform& out) {
    const Scene* scene = GetScene();
    ReadDatum(scene, kMeshRoot, m, kMeshTransform, &out, sizeof out);
    if (!IsMesh(m)) return;

    const RUID pin = scene->GetRUID(kMeshRoot, m, kMeshPinTracker);
    if (pin != 0) {
        TrackerAccess& trackers = GetTrackerAccess();
        const TkInt t = trackers.GetTrackerByID(pin);
        Vector p;
        if (t >= 0 && trackers.GetPointWorldPos(t, frame, p)) {
            // Added before the owner's pose, so a full pose further down turns this offset along
            // with the mesh.
            out.t[0] += p.x;
            out.t[1] += p.y;
            out.t[2] += p.z;
        }
    }

    const Pint owner = scene->GetI(kMeshRoot, m, kMeshObject);
    if (owner < 0 || scene->GetSafeType(kMeshObjectRoot, owner) != DT_NOD) return;
    Transform pose;
    GetObjectAccess().GetObjTrans(owner, frame, pose, nullptr);
    // For example, a mesh at (1, 0, 0) whose owner stands at (5, 0, 0) turned 90 degrees about z
    // ends at (6, 0, 0) when position-only; otherwise its offset is turned too and it ends one
    // unit from the owner along y.
    if (scene->GetI(kMeshRoot, m, kMeshPositionOnly) != 0) {
        for (int k = 0; k < 3; ++k) out.t[k] += pose.t[k];
    } else {
        out = out * pose;
    }
}

void MeshAccess::ClearMeshGeometry(Mint m) {
    if (!IsMesh(m)) return;
    Scene* scene = GetScene();
    DeleteAllElements(scene, kMeshRoot, m, kMeshVertices);
    ClearMeshOriginals(m);
    ClearMeshScratchData(m);
    // Counted before the facet list goes, because the same number of leading facet words is
    // removed afterwards.
    const int facets = FieldCount(m, kMeshFacets);
    DeleteAllElements(scene, kMeshRoot, m, kMeshFacets);
    DeleteAllElements(scene, kMeshRoot, m, kMeshGeometry19);
    if (facets > 0) scene->Delete(facets, kMeshRoot, m, kMeshFacetWords, 0);
    // Indices from a file may point anywhere: only words field 18 holds are cleared, so it keeps its length.
    const int words = FieldCount(m, kMeshFlagWords);
    const int indices = FieldCount(m, kMeshFlagIndex);
    // With 40 words and indices 3, 17 and 52, words 3 and 17 become 0 and 52 is passed over.
    for (int i = 0; i < indices; ++i) {
        const int k = scene->GetI(kMeshRoot, m, kMeshFlagIndex, i);
        if (k >= 0 && k < words) SetInt(scene, 0, kMeshRoot, m, kMeshFlagWords, k);
    }
    // Removed only now, as the loop above reads it to find the words to reset.
    DeleteAllElements(scene, kMeshRoot, m, kMeshFlagIndex);
    ClearMeshVertexNormals(m);
    ClearMeshTextureCoords(m);
    DeleteAllElements(scene, kMeshRoot, m, kMeshValues);
    ClearMeshOriginals(m);
    ClearMeshScratchData(m);
}

void MeshAccess::ClearMeshVertexNormals(Mint m) {
    if (!IsMesh(m)) return;
    DeleteAllElements(GetScene(), kMeshRoot, m, kMeshNormals);
    if (FieldCount(m, kMeshOrigNormal) > 0) DeleteAllElements(GetScene(), kMeshRoot, m, kMeshOrigNormal);
    ClearMeshScratchData(m);
    ClearMeshScratchData(m);
}

void MeshAccess::ClearMeshTextureCoords(Mint m) {
    if (!IsMesh(m)) return;
    DeleteAllElements(GetScene(), kMeshRoot, m, kMeshTexCoords);
    if (FieldCount(m, kMeshOrigTexture) > 0) DeleteAllElements(GetScene(), kMeshRoot, m, kMeshOrigTexture);
    ClearMeshScratchData(m);
    ClearMeshScratchData(m);
}

void MeshAccess::CalcMeshBoundBox(Mint m) {
    if (!IsMesh(m)) return;
    Scene* scene = GetScene();
    // The box starts inside out so that the first vertex replaces both corners. That is also why
    // the minimum and maximum tests below are separate rather than else branches.
    Vector lo = {FLT_MAX, FLT_MAX, FLT_MAX};
    Vector hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const Vector* vertices = Records<Vector>(scene, m, kMeshVertices);
    // The count follows the pointer: a list whose records are not Vector-sized is treated as no
    // vertices.
    const int n = vertices ? FieldCount(m, kMeshVertices) : 0;
    for (int i = 0; i < n; ++i) {
        const Vector& v = vertices[i];
        if (v.x < lo.x) lo.x = v.x;
        if (v.y < lo.y) lo.y = v.y;
        if (v.z < lo.z) lo.z = v.z;
        if (v.x > hi.x) hi.x = v.x;
        if (v.y > hi.y) hi.y = v.y;
        if (v.z > hi.z) hi.z = v.z;
    }
    scene->Set(DT_VEC, &lo, kVecBytes, kMeshRoot, m, kMeshBoundMin);
    scene->Set(DT_VEC, &hi, kVecBytes, kMeshRoot, m, kMeshBoundMax);
}

void MeshAccess::CalcMeshTextureRange(Mint m) {
    if (!IsMesh(m)) return;
    Scene* scene = GetScene();
    const QvPoint* coords = Records<QvPoint>(scene, m, kMeshTexCoords);
    const int n = coords ? FieldCount(m, kMeshTexCoords) : 0;
    // Leaves here with the stored range as it was, unlike the bounding box, which is rewritten
    // even for an empty mesh.
    if (n == 0) return;
    QvPoint lo = {1e10, 1e10};
    QvPoint hi = {-1e10, -1e10};
    for (int i = 0; i < n; ++i) {
        const QvPoint& p = coords[i];
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
    }
    scene->Set(DT_PNT, &lo, kPntBytes, kMeshRoot, m, kMeshTexMin);
    scene->Set(DT_PNT, &hi, kPntBytes, kMeshRoot, m, kMeshTexMax);
}

// Later vertices move down by one: after vertex 4 is removed, a facet corner that says 6 means the
// former vertex 7 until the caller renumbers it.
void MeshAccess::DeleteRawVertex(Mint m, int v) {
    // A negative v would end the path early and delete the field itself.
    if (!IsMesh(m) || v < 0) return;
    Scene* scene = GetScene();
    const int attributes[] = {kMeshNormals, kMeshTexCoords, kMeshValues};
    const int originals[] = {kMeshOrigVertex, kMeshOrigNormal, kMeshOrigTexture};
    bool hasAttribute[3], hasOriginal[3];
    // Both answers are taken before any deletion. A map is complete only while it is as long as
    // the vertex list, so with 8 vertices an 8-entry map would look incomplete once 7 were left,
    // and its entry would stay behind.
    for (int k = 0; k < 3; ++k) {
        hasAttribute[k] = FieldCount(m, attributes[k]) > 0;
        hasOriginal[k] = CompleteMap(m, originals[k]) != nullptr;
    }
    scene->Delete(1, kMeshRoot, m, kMeshVertices, v);
    for (int k = 0; k < 3; ++k)
        if (hasAttribute[k]) scene->Delete(1, kMeshRoot, m, attributes[k], v);
    for (int k = 0; k < 3; ++k)
        if (hasOriginal[k]) scene->Delete(1, kMeshRoot, m, originals[k], v);
}

void MeshAccess::SetMeshSelected(Mint m, int selected) {
    if (!IsMesh(m)) return;
    Scene* scene = GetScene();
    SceneAccess(scene).ZapThing();
    const int n = scene->GetCount(kMeshSceneRoot, kSceneSelectedMeshes);
    // Stays at the end of the list when no entry is larger than m.
    int at = n;
    for (int i = 0; i < n; ++i) {
        const int entry = scene->GetI(kMeshSceneRoot, kSceneSelectedMeshes, i);
        if (entry == m) {
            if (!selected) scene->Delete(1, kMeshSceneRoot, kSceneSelectedMeshes, i);
            return;
        }
        // The list ascends, so the first larger entry shows that m is absent and marks its place.
        // Adding 7 to 2, 5, 9 stops at 9 and gives 2, 5, 7, 9.
        if (entry > m) {
            at = i;
            break;
        }
    }
    if (!selected) return;
    // Opens an empty slot, which the next line fills; the entries from there on shift up and the
    // order is kept.
    scene->Insert(1, kMeshSceneRoot, kSceneSelectedMeshes, at);
    SetInt(scene, m, kMeshSceneRoot, kSceneSelectedMeshes, at);
}
