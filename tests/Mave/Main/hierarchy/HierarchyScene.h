#pragma once
// An application object with camera 0 on shot 0 and three hierarchy objects (solving mode 10), with
// the edits the hierarchy tests make. Edits leave no undo records.

#include <cstdint>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/DataType.h"

constexpr uint32_t kOn = 0x80000000u;

class HierarchyScene : public QvoI {
  public:
    HierarchyScene() : QvoI(1, nullptr) {
        NewScene();
        ++undoSuppress;
        for (Pint& o : objects) {
            o = NewObj(1);
            Put(o, 15, 10);
        }
    }
    ~HierarchyScene() override { --undoSuppress; }

    // An int field of entry index of a root table (objects by default).
    void Put(int index, int field, int v, int root = 3) { Set(DT_INT, &v, 4, root, index, field); }
    RUID Id(Pint o) const { return GetRUID(3, o, 58); }
    void SetParent(Pint child, Pint parent) {
        const RUID id = parent < 0 ? RUID(12345) : Id(parent);
        Set(DT_RUID, &id, sizeof id, 3, child, 65);
    }
    void AddChild(Pint parent, Pint child) {
        const RUID id = Id(child);
        Set(DT_RUID, &id, sizeof id, 3, parent, 106, GetCount(3, parent, 106));
    }
    void Link(Pint parent, Pint child) {
        SetParent(child, parent);
        AddChild(parent, child);
    }
    void SetRest(Pint o, const Transform& t) { Set(DT_XFM, &t, sizeof t, 3, o, 67); }
    // Frees the pose DOFs of the mask from frame 0 on (the distance DOF is free unless its bin is on).
    void Free(Pint o, int mask) {
        for (int dof = 0; dof < 6; ++dof) {
            if (!(mask >> dof & 1)) continue;
            const uint32_t bin = kOn;
            Set(DT_ENAKEY, &bin, 4, 3, o, 87 + dof, 0);
        }
    }
    void SetPose(Pint o, int frame, const double (&v)[6]) {
        for (int dof = 0; dof < 6; ++dof) SetObjJeoLock(o, dof, frame, v[dof]);
    }
    Mint AttachMesh(Pint o) {
        const Mint m = NewMesh();
        SetMeshObject(m, o);
        return m;
    }

    // The object's world transform at the frame (its seed path).
    void SetPath(Pint o, int frame, const Transform& t) { SetObjXFKey(o, frame, {t, 2, 63}, 1, -1); }
    void SetVertices(Mint m, const std::vector<Vector>& vertices) {
        for (int i = 0; i < static_cast<int>(vertices.size()); ++i)
            Set(DT_VEC, &vertices[i], sizeof(Vector), 4, m, 8, i);
    }
    // Influence lists of o on mesh m, stamped with the mesh; no weights when weights is empty.
    void SetInfluence(Pint o, Mint m, const std::vector<int>& indices, const std::vector<float>& weights) {
        const RUID id = GetRUID(4, m, 53);
        Set(DT_RUID, &id, sizeof id, 3, o, 97);
        Put(o, 98, GetCount(4, m, 8));
        Put(o, 99, GetCount(4, m, 9));
        for (int i = 0; i < static_cast<int>(indices.size()); ++i) Set(DT_INT, &indices[i], 4, 3, o, 101, i);
        for (int i = 0; i < static_cast<int>(weights.size()); ++i) Set(DT_FLT, &weights[i], 4, 3, o, 100, i);
    }

    Pint objects[3] = {};
};
