// Reading an object's path keys and the transforms they give.

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/UIFixer.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Element frame of the path list, clamped to the list (the prototype for an empty list).
HexKey ReadKey(const Scene* scene, Pint p, int field, int frame) {
    const int count = scene->GetCount(3, p, field);
    const int element = count == 0 || frame < 0 ? 0 : frame < count ? frame : count - 1;
    HexKey key;
    ReadElement(scene, 3, p, field, element, &key, sizeof key);
    return key;
}

}  // namespace

int ObjectAccess::GetObjHex(Pint p, int frame, HexKey& out, int mode) const {
    const Scene* scene = GetScene();
    const bool solved = mode != 1 && (mode != 2 || scene->GetCount(3, p, objf::kSolvedPath) > 0);
    out = ReadKey(scene, p, solved ? objf::kSolvedPath : objf::kSeedPath, frame);
    if (mode == 2 && solved && out.val == 0) out = ReadKey(scene, p, objf::kSeedPath, frame);
    return out.val;
}

int ObjectAccess::GetObjTrans(Pint p, int frame, Transform& out, int* val) const {
    HexKey key;
    const int status = GetObjHex(p, frame, key, 2);
    out = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    if (status != 0) {
        const UIFixer fixer(GetScene()->GetI(3, p, objf::kCamera) == p);
        const Vector position = {key.x, key.y, key.z};
        const Vector angles = {key.tilt, key.pan, key.roll};
        fixer.FromUIForm(out, &position, &angles);
    }
    if (val) *val = status;
    return status;
}
