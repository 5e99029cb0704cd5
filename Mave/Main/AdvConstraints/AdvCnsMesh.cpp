/*
 * Writes a shape constraint's solved pose and size to the scene as a mesh. BackLoadCnsMesh checks
 * the row's switch, finds or makes the linked mesh, builds its transform and places it. The
 * lasting state is in the scene: the row's mesh link prevents a second mesh, and the placement
 * lock guards transform and scale.
 */
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"

#include <cstdint>

#include "Mave/Base/RRand48.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/Phase.h"
#include "Rin/Clock.h"

namespace {

constexpr int kMeshField23 = 23;

// 24 random bits from a generator seeded by the clock.
int RandomColour() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto low = static_cast<uint32_t>(now.QuadPart);
    // Brings the clock bits into 1 to 2147483562, so the seed is never zero and fits a signed
    // 32-bit integer.
    const auto seed = static_cast<int32_t>(low % 2147483562u + 1u);
    RRand48 generator(seed, seed);
    return generator.Next() & 0xFFFFFF;
}

bool Unlocked(const QvoI* scene, Mint mesh) { return scene->GetI(kMeshRoot, mesh, kMeshPlacementLock) == 0; }

}  // namespace

Mint FindOrMakeAdvCnsMesh(QvoI* scene, int row, const AdvCnsMeshKind& kind) {
    const Mint found = scene->GetAdvCnsMesh(row);
    // An existing mesh is returned untouched, so its name, colour and primitive are not reset at
    // later back-loads.
    if (found >= 0) return found;
    const Mint mesh = scene->NewMesh();
    if (mesh < 0) return -1;
    RString name;
    scene->GetRS(name, kAdvCnsRoot, row, kAdvCnsName);
    name += kind.word;
    SetText(scene, name.Text(), kMeshRoot, mesh, kMeshName);
    SetInt(scene, kind.primitive, kMeshRoot, mesh, kMeshPrimitive);
    SetText(scene, kind.kindName, kMeshRoot, mesh, kMeshKind);
    SetInt(scene, 1, kMeshRoot, mesh, kMeshTwoSided);
    SetInt(scene, 0, kMeshRoot, mesh, kMeshField23);
    SetInt(scene, RandomColour(), kMeshRoot, mesh, kMeshColour);
    scene->AnalyBlast(mesh, kind.primitive, 1);
    const Pint object = scene->GetAdvCnsObj(row);
    // An object whose camera field refers to itself is a camera, and the mesh then stays
    // unattached.
    if (object >= 0 && scene->GetI(kAdvCnsObjectRoot, object, objf::kCamera) != object)
        scene->SetMeshObject(mesh, object);
    // The link is what the next call finds; without it every back-load would make another mesh. It
    // stores the mesh's identity, not its index.
    SetRUIDValue(scene, scene->GetRUID(kMeshRoot, mesh, kMeshId), kAdvCnsRoot, row, kAdvCnsMesh);
    return mesh;
}

Transform AdvCnsShapeTransform(const Vector& angles, const Vector& origin) {
    double m[9];
    AdvCnsOrientation(angles, m);
    Transform xf{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) xf.r[i][j] = m[3 * i + j];
    xf.t[0] = origin.x;
    xf.t[1] = origin.y;
    xf.t[2] = origin.z;
    return xf;
}

void PlaceAdvCnsMesh(QvoI* scene, Mint mesh, const Transform& xf, const Vector& scale) {
    if (mesh < 0) return;
    // The lock is cleared first, then read again before each write, so a lock that is set in
    // between stops the writes still to come.
    SetInt(scene, 0, kMeshRoot, mesh, kMeshPlacementLock);
    if (Unlocked(scene, mesh)) scene->Set(DT_XFM, &xf, sizeof xf, kMeshRoot, mesh, kMeshTransform);
    if (Unlocked(scene, mesh)) scene->Set(DT_VEC, &scale, sizeof scale, kMeshRoot, mesh, kMeshScale);
    SetInt(scene, 1, kMeshRoot, mesh, kMeshPlacementLock);
}

void BackLoadCnsMesh(Phase* phase, int row, const AdvCnsMeshKind& kind, const Vector& origin,
                     const Vector& angles, const Vector& scale, const Transform& xf) {
    QvoI* app = phase->owner;
    if (app->GetI(kAdvCnsRoot, row, kAdvCnsMakeMesh) == 0) return;
    // A failed creation passes -1 on, and PlaceAdvCnsMesh then does nothing.
    PlaceAdvCnsMesh(app, FindOrMakeAdvCnsMesh(app, row, kind), AdvCnsShapeTransform(angles, origin) * xf,
                    scale);
}
