/*
 * Turns the references stored in advanced-constraint rows into table indices, resets the rows'
 * solve results and derives the direction a row offers to a compound constraint. Each index lookup
 * reads a RUID from the row and searches the target table for it at every call, since no result is
 * kept here. The direction lookup goes from the row's kind string to its description, whose result
 * type decides how the stored result vectors are read.
 */
#include "Mave/Main/AdvConstraints/AdvCnsAccess.h"

#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/scene/Scene.h"

namespace {

Vector ReadVector(const Scene* scene, int row, int field) {
    Vector v;
    ReadDatum(scene, kAdvCnsRoot, row, field, &v, sizeof v);
    return v;
}

}  // namespace

const AdvCnsDescription* AdvCnsAccess::GetAdvCnsDescription(const char* kind) {
    return FindAdvCnsDescription(kind, AdvCnsRegistry());
}

void AdvCnsAccess::ClearAdvCnsSolve() {
    Scene* scene = GetScene();
    const Vector zero{0, 0, 0};
    for (int row = 0; row < scene->GetCount(kAdvCnsRoot); ++row) {
        // A frozen row keeps its code, error text and vectors together, so its last result stays
        // readable.
        if (scene->GetI(kAdvCnsRoot, row, kAdvCnsFreeze) != 0) continue;
        SetInt(scene, kAdvResultNone, kAdvCnsRoot, row, kAdvCnsSolveCode);
        SetText(scene, "", kAdvCnsRoot, row, kAdvCnsError);
        for (int k = 0; k < kAdvCnsResultCount; ++k)
            scene->Set(DT_VEC, &zero, sizeof zero, kAdvCnsRoot, row, kAdvCnsResult0 + k);
    }
}

Pint AdvCnsAccess::GetAdvCnsObj(int row) const {
    const Scene* scene = GetScene();
    return FindEntityByRUID(scene, kAdvCnsObjectRoot, kAdvCnsObjectId,
                            scene->GetRUID(kAdvCnsRoot, row, kAdvCnsObject));
}

TkInt AdvCnsAccess::GetAdvCnsTrk(int row, int i) const {
    const Scene* scene = GetScene();
    return FindEntityByRUID(scene, kAdvCnsTrackerRoot, kAdvCnsTrackerId,
                            scene->GetRUID(kAdvCnsRoot, row, kAdvCnsMembers, i));
}

// Children live in the same table as their parents, so the index returned can be passed back in as
// a row.
int AdvCnsAccess::GetAdvCnsChild(int row, int i) const {
    const Scene* scene = GetScene();
    return FindEntityByRUID(scene, kAdvCnsRoot, kAdvCnsId,
                            scene->GetRUID(kAdvCnsRoot, row, kAdvCnsChildren, i));
}

Mint AdvCnsAccess::GetAdvCnsMesh(int row) const {
    const Scene* scene = GetScene();
    return FindEntityByRUID(scene, kAdvCnsMeshRoot, kAdvCnsMeshId,
                            scene->GetRUID(kAdvCnsRoot, row, kAdvCnsMesh));
}

Vector AdvCnsAccess::GetAdvCnsNormal(int row, int axis) const {
    return GetAdvCnsNormal(row, axis, AdvCnsRegistry());
}

Vector AdvCnsAccess::GetAdvCnsNormal(int row, int axis,
                                     const std::vector<const AdvCnsDescription*>& registry) const {
    const Scene* scene = GetScene();
    RString kind;
    scene->GetRS(kind, kAdvCnsRoot, row, kAdvCnsKind);
    const AdvCnsDescription* description = FindAdvCnsDescription(kind.Text(), registry);
    if (description == nullptr) return {0, 0, 0};
    const int type = description->ResultType();
    // Other types have one direction, so axis is ignored for them, even when out of range.
    if (type != kAdvResultShape && type != kAdvResultRound) return ReadVector(scene, row, kAdvCnsResult0);
    if (axis < 0 || axis > 2) return {0, 0, 0};
    double m[9];
    // Result vector 1 holds the orientation angles. The matrix is stored by rows, so axis 1 gives
    // m[3], m[4], m[5].
    AdvCnsOrientation(ReadVector(scene, row, kAdvCnsResult0 + 1), m);
    return {m[3 * axis], m[3 * axis + 1], m[3 * axis + 2]};
}
