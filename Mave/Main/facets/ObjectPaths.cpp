// Reading and writing an object's path keys, in six-value and transform form, and the transforms
// they give.

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/UIFixer.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Keeps an object's motion as one six-value key per frame and converts keys to and from transforms
// through UIFixer. Reads go through GetObjHex, which picks the seed or solved list by mode and
// turns to the live solve where that applies; only GetObjSeedTrans reads its list directly. Writes
// end in SetObjHex. A key with status 0 converts to the identity, so callers must use the status,
// not the transform, to tell whether there is a pose.
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;
const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

// Element frame of the path list, clamped to the list (the prototype for an empty list).
HexKey ReadKey(const Scene* scene, Pint p, int field, int frame) {
    const int count = scene->GetCount(3, p, field);
    const int element = count == 0 || frame < 0 ? 0 : frame < count ? frame : count - 1;
    HexKey key;
    ReadElement(scene, 3, p, field, element, &key, sizeof key);
    return key;
}

// The path list a mode chooses.
int PathField(const Scene* scene, Pint p, int mode) {
    // Modes 2 and 3 move to the solved list as soon as it has one element. Modes other than 1, 2
    // and 3 name the solved list even while it is empty.
    if (mode == 1) return objf::kSeedPath;
    if (mode == 2 || mode == 3)
        return scene->GetCount(3, p, objf::kSolvedPath) > 0 ? objf::kSolvedPath : objf::kSeedPath;
    return objf::kSolvedPath;
}

// The flag says whether the object is its own camera. Both directions of the conversion take it
// from here, so a key written from a transform is read back under the same convention.
UIFixer FixerFor(const Scene* scene, Pint p) { return UIFixer(scene->GetI(3, p, objf::kCamera) == p); }

// The key's transform, or the identity when it has no value.
Transform KeyTransform(const Scene* scene, Pint p, const HexKey& key) {
    Transform out = kIdentity;
    if (key.val != 0) {
        const Vector position = {key.x, key.y, key.z};
        const Vector angles = {key.tilt, key.pan, key.roll};
        FixerFor(scene, p).FromUIForm(out, &position, &angles);
    }
    return out;
}

int Report(int status, int* val) {
    if (val) *val = status;
    return status;
}

}  // namespace

int ObjectAccess::GetObjHex(Pint p, int frame, HexKey& out, int mode) const {
    const Scene* scene = GetScene();
    const int field = PathField(scene, p, mode);
    if (field == objf::kSolvedPath && IsLiveSolved(p)) return LiveHex(p, frame, out);
    out = ReadKey(scene, p, field, frame);
    // Mode 2 also falls back frame by frame: if frame 30 has no solved value, the seed key of
    // frame 30 and its status are returned. Mode 3 keeps the empty solved key.
    if (mode == 2 && field == objf::kSolvedPath && out.val == 0)
        out = ReadKey(scene, p, objf::kSeedPath, frame);
    return out.val;
}

int ObjectAccess::GetObjHexKeyed(Pint p, int frame, int mode) const {
    HexKey key;
    return GetObjHex(p, frame, key, mode);
}

void ObjectAccess::SetObjHex(Pint p, int frame, const HexKey& key, int mode) {
    // Reads clamp a negative frame to element 0, but a write to one is dropped, so it cannot
    // overwrite the first key.
    if (frame < 0) return;
    Scene* scene = GetScene();
    scene->Set(DT_HEXKEY, &key, sizeof key, 3, p, PathField(scene, p, mode), frame);
}

int ObjectAccess::GetObjXFKey(Pint p, int frame, OldTransformKey& out, int mode) const {
    HexKey key;
    GetObjHex(p, frame, key, mode);
    out.xf = KeyTransform(GetScene(), p, key);
    out.val = key.val;
    out.keytypes = key.keytypes;
    return key.val;
}

void ObjectAccess::SetObjXFKey(Pint p, int frame, const OldTransformKey& key, int mode, int reference) {
    HexKey hex = {0, 0, 0, 0, 0, 0, key.val, key.keytypes};
    if (key.val != 0) {
        Vector position, angles;
        FixerFor(GetScene(), p).ToUIForm(key.xf, &position, &angles);
        HexKey ref;
        bool found = false;
        // A rotation has many equal angle triples, so the new angles are conformed to a reference
        // key. With -1 that is the nearest earlier frame with a value: for frame 10 the search
        // tries 9, 8 and so on down to 0. If none is found, as at frame 0, the angles are stored
        // as converted.
        if (reference == -1) {
            for (int f = frame - 1; f >= 0 && !found; --f) found = GetObjHex(p, f, ref, mode) != 0;
        } else {
            found = GetObjHex(p, reference, ref, mode) != 0;
        }
        if (found) {
            // ConformZXY is given degrees while keys hold radians, hence the conversion on the way
            // in and back.
            const Vector degrees = {angles.x * kDegPerRad, angles.y * kDegPerRad, angles.z * kDegPerRad};
            const Vector refDegrees = {ref.tilt * kDegPerRad, ref.pan * kDegPerRad, ref.roll * kDegPerRad};
            const Vector near = ConformZXY(degrees, refDegrees);
            angles = {near.x * kRadPerDeg, near.y * kRadPerDeg, near.z * kRadPerDeg};
        }
        hex = {position.x, position.y, position.z, angles.x, angles.y, angles.z, key.val, key.keytypes};
    }
    SetObjHex(p, frame, hex, mode);
}

int ObjectAccess::GetObjTrans(Pint p, int frame, Transform& out, int* val) const {
    HexKey key;
    GetObjHex(p, frame, key, 2);
    out = KeyTransform(GetScene(), p, key);
    return Report(key.val, val);
}

// This form drops the status, so an identity result may also mean that the frame has no value.
Transform ObjectAccess::GetObjTrans(Pint p, int frame) const {
    Transform out;
    GetObjTrans(p, frame, out, nullptr);
    return out;
}

int ObjectAccess::GetObjSolveTrans(Pint p, int frame, Transform& out, int* val) const {
    HexKey key;
    // Mode 0 never falls back to the seed path, so an unsolved frame reports status 0 here where
    // GetObjTrans may still find a seed pose.
    GetObjHex(p, frame, key, 0);
    out = KeyTransform(GetScene(), p, key);
    return Report(key.val, val);
}

int ObjectAccess::GetObjSeedTrans(Pint p, int frame, Transform& out, int* val) const {
    const Scene* scene = GetScene();
    const HexKey key = ReadKey(scene, p, objf::kSeedPath, frame);
    out = KeyTransform(scene, p, key);
    return Report(key.val, val);
}
