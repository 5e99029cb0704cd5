#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"

#include <cstdint>

#include "Mave/Base/RRand48.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/solver/Phase.h"
#include "Rin/Clock.h"

namespace {

constexpr int kMeshField23 = 23;

// The low 24 bits of the first draw of a generator seeded from the performance counter.
int RandomColour() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto low = static_cast<uint32_t>(now.QuadPart);
    const auto seed = static_cast<int32_t>(low % 2147483562u) + 1;
    RRand48 generator(seed, seed);
    return generator.Next() & 0xffffff;
}

Mint MakeMesh(QvoI* app, int row, const CnsMeshShape& shape) {
    Scene* scene = app->GetScene();
    const Mint m = app->NewMesh();
    if (m < 0) return m;
    RString name;
    scene->GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    name += shape.word;
    SetText(scene, name.Text(), kMeshRoot, m, kMeshName);
    SetInt(scene, shape.primitive, kMeshRoot, m, kMeshPrimitive);
    SetText(scene, shape.kindName, kMeshRoot, m, kMeshKind);
    SetInt(scene, 1, kMeshRoot, m, kMeshTwoSided);
    SetInt(scene, 0, kMeshRoot, m, kMeshField23);
    SetInt(scene, RandomColour(), kMeshRoot, m, kMeshColour);
    app->AnalyBlast(m, shape.primitive, 1);
    const Pint object = app->GetAdvCnsObj(row);
    if (object >= 0 && scene->GetI(kAdvCnsObjectRoot, object, objf::kCamera) != object)
        app->SetMeshObject(m, object);
    SetRUIDValue(scene, scene->GetRUID(kMeshRoot, m, kMeshId), kAdvCnsRoot, row, kAdvCnsMesh);
    return m;
}

}  // namespace

void BackLoadCnsMesh(Phase* phase, int row, const CnsMeshShape& shape, const Vector& origin,
                     const Vector& angles, const Vector& scale, const Transform& xf) {
    QvoI* app = phase->owner;
    Scene* scene = app->GetScene();
    if (scene->GetI(kAdvCnsRoot, row, kAdvCnsMakeMesh) == 0) return;
    Mint m = app->GetAdvCnsMesh(row);
    if (m < 0) m = MakeMesh(app, row, shape);
    if (m < 0) return;
    const Transform net = ShapePose(angles, origin) * xf;
    SetInt(scene, 0, kMeshRoot, m, kMeshPlacementLock);
    if (scene->GetI(kMeshRoot, m, kMeshPlacementLock) == 0)
        scene->Set(DT_XFM, &net, sizeof net, kMeshRoot, m, kMeshTransform);
    if (scene->GetI(kMeshRoot, m, kMeshPlacementLock) == 0)
        scene->Set(DT_VEC, &scale, sizeof scale, kMeshRoot, m, kMeshScale);
    SetInt(scene, 1, kMeshRoot, m, kMeshPlacementLock);
}
