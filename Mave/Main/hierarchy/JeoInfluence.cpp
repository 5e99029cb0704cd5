// Reading an object's influence lists.

#include "Mave/Main/hierarchy/JeoInfluence.h"

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kWeights = 100;
constexpr int kVertices = 101;

}  // namespace

JeoInfluence::JeoInfluence(const ObjectAccess& objects, Pint object, Mint mesh) {
    // Without a matching stamp the indices could refer to the vertices of a different mesh.
    if (mesh < 0 || !objects.IsObjJeoMeshStamp(object, mesh)) return;
    const Scene* scene = objects.GetScene();
    const int count = scene->GetCount(3, object, kVertices);
    const auto* indices = static_cast<const int*>(scene->GetQuickListPtr(DT_INT, 4, 3, object, kVertices, 0));
    if (count <= 0 || !indices) return;
    vertices.assign(indices, indices + count);
    const auto* w = static_cast<const float*>(scene->GetQuickListPtr(DT_FLT, 4, 3, object, kWeights, 0));
    // Weights are taken only when there is one for each vertex. With 200 vertices and 150 weights
    // they are dropped, and every vertex weighs 1.
    if (w && scene->GetCount(3, object, kWeights) == count) weights.assign(w, w + count);
}
