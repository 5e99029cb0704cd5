// The scene-side entry of mesh deformation: the owner's element tree at the frame, then its deformer.

#include <memory>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kMeshRoot = 4;
constexpr int kMeshOwner = 1;

template <class V>
int Deform(ObjectAccess& objects, int flags, Mint m, int frame, V* v, int n) {
    // Returns 0 when the mesh or its owner is not valid, otherwise 1, even if the vertices are
    // left as they were.
    const Scene* scene = objects.GetScene();
    if (m < 0 || scene->GetSafeType(kMeshRoot, m) != DT_NOD) return 0;
    const Pint owner = scene->GetI(kMeshRoot, m, kMeshOwner);
    if (owner < 0 || owner >= scene->GetCount(3)) return 0;
    JeoElement* root = nullptr;
    JeoElement* e = objects.JeoBuild(owner, &root);
    // Owns the whole tree; e points into it and must not be deleted on its own.
    const std::unique_ptr<JeoElement> tree(root);
    if (!e || e->mesh != m || !v || n <= 0) return 1;
    // Looks at the element and its direct children, not deeper.
    bool bones = e->bone != 0;
    for (const auto& child : e->children) bones = bones || child->bone != 0;
    if (!bones) return 1;
    // The whole tree is set to the frame from its root before the deformer kind is read; the
    // deformer itself then runs on the owner's element.
    root->SetCamToFrame(frame, true);
    root->GetFromScene(frame, true, false);
    switch (root->deformerKind) {
        case 1:
            e->ApplyBones(v, n);
            break;
        case 2:
            e->ApplyOverlapping(v, n);
            break;
        default:
            e->ApplyDeformation(flags | 2, v, n);
    }
    return 1;
}

}  // namespace

int ObjectAccess::DeformMesh(int flags, Mint m, int frame, Vector* v, int n) {
    return Deform(*this, flags, m, frame, v, n);
}

int ObjectAccess::DeformMesh(int flags, Mint m, int frame, Vector3f* v, int n) {
    return Deform(*this, flags, m, frame, v, n);
}
