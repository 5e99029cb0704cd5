// The hierarchy-tracking fields of an object record: their defaults and the lookups of parents,
// children and key frames. Objects lie in root table 3 in ascending identity order.

#include <cstdint>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Seeds groups of fields on an object, each group chosen by one bit of a flag word, and later
// resolves what they hold. Parent and children are stored as identities rather than indices, so
// both lookups end in the same binary search over table 3. That search depends on the table's
// ascending identity order and gives -1 when nothing matches. Key frames are stored as plain frame
// numbers and are searched in place, which needs their list to be ascending as well.
constexpr double kTurnLimit = 2.0943951023931953;  // 120 degrees: the X angle
constexpr double kSpinLimit = 8.726646259971648;   // 500 degrees: the Y and Z angles

// The object whose identity is id (binary search over field 58), or -1; 0 names no object.
Pint FindObjectByIdentity(const Scene* scene, RUID id) {
    if (id == 0) return -1;
    // Both bounds lie just outside the range still open: identities up to lo are smaller than id,
    // those from hi on are larger. With 5 objects the search starts at -1 and 5 and tests 2; if id
    // is larger, it goes on with 2 and 5 and tests 3. An empty table never enters the loop.
    int lo = -1, hi = scene->GetCount(3);
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const RUID at = scene->GetRUID(3, mid, objf::kIdentity);
        if (id < at)
            hi = mid;
        else if (id > at)
            lo = mid;
        else
            return mid;
    }
    return -1;
}

}  // namespace

// Each bit resets its own group, so one group can be seeded again while the rest keep their
// values; -1 selects them all. Bits 8 and 10 both write field 272, with the same 0.
void ObjectAccess::InitObjJeo(Pint o, int flags) {
    Scene* scene = GetScene();
    auto bit = [flags](int b) { return (static_cast<uint32_t>(flags) >> b & 1) != 0; };
    const uint32_t allOn = 0xFFFFFFFFu;
    const int noIndex = -1;
    const RUID noIdentity = 0;
    if (bit(0)) {
        SetInt(scene, 0, 3, o, 64);
        SetRUIDValue(scene, 0, 3, o, objf::kJeoParent);
        MakeList(scene, DT_ENAKEY, &allOn, sizeof allOn, 3, o, 66);
        const double rest[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        scene->Set(DT_XFM, rest, sizeof rest, 3, o, 67);
        // The upper limits are these values negated, so each range is symmetric about zero: field
        // 71 gets -120 degrees and field 77 gets +120, both in radians.
        const double lower[6] = {-100, -100, -100, -kTurnLimit, -kSpinLimit, -kSpinLimit};
        for (int i = 0; i < 6; ++i) SetDouble(scene, lower[i], 3, o, 68 + i);
        for (int i = 0; i < 6; ++i) SetDouble(scene, -lower[i], 3, o, 74 + i);
        for (int i = 0; i < 6; ++i) MakeChannel(scene, 3, o, 80 + i, {{0, 0, 0}, -1, 1});
        MakeChannel(scene, 3, o, 86, {{100, 0, 0}, -1, 1});
        for (int i = 0; i < 7; ++i) MakeList(scene, DT_ENAKEY, &allOn, sizeof allOn, 3, o, 87 + i);
        SetText(scene, "", 3, o, 94);
        SetText(scene, "", 3, o, 95);
        SetInt(scene, 1, 3, o, 96);
        SetRUIDValue(scene, 0, 3, o, 97);
        SetInt(scene, 0, 3, o, 98);
        SetInt(scene, 0, 3, o, 99);
        const float unitWeight = 1.0f;
        MakeList(scene, DT_FLT, &unitWeight, sizeof unitWeight, 3, o, 100);
        MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, o, 101);
        MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, o, 102);
    }
    if (bit(1)) {
        const float noError = -1.0f;
        MakeList(scene, DT_FLT, &noError, sizeof noError, 3, o, 103);
    }
    if (bit(2)) MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, o, objf::kJeoKeyFrames);
    if (bit(3)) {
        MakeList(scene, DT_RUID, &noIdentity, sizeof noIdentity, 3, o, 105);
        MakeList(scene, DT_RUID, &noIdentity, sizeof noIdentity, 3, o, objf::kJeoChildren);
    }
    if (bit(4)) SetInt(scene, 0, 3, o, 107);
    if (bit(5)) SetInt(scene, 0, 3, o, 108);
    if (bit(6)) {
        SetInt(scene, 0, 3, o, 109);
        SetDouble(scene, PrefDouble(291), 3, o, 110);
        SetInt(scene, 0, 3, o, 111);
        SetDouble(scene, PrefDouble(292), 3, o, 112);
    }
    if (bit(7)) SetInt(scene, 0, 3, o, 113);
    if (bit(8)) {
        SetInt(scene, 2, 3, o, 114);
        SetInt(scene, 0, 3, o, 272);
    }
    if (bit(9)) MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, o, 137);
    if (bit(10)) {
        SetInt(scene, PrefInt(505), 3, o, 271);
        SetInt(scene, 0, 3, o, 272);
    }
}

Pint ObjectAccess::GetObjJeoParent(Pint o) const {
    const Scene* scene = GetScene();
    return FindObjectByIdentity(scene, scene->GetRUID(3, o, objf::kJeoParent));
}

Pint ObjectAccess::GetObjJeoChild(Pint o, int j) const {
    const Scene* scene = GetScene();
    if (j < 0) return -1;
    return FindObjectByIdentity(scene, scene->GetRUID(3, o, objf::kJeoChildren, j));
}

// For listed frames 0, 12 and 30 and a query of 30, the first probe reads 12 and moves lo to 2,
// and the second reads 30 and returns 1. An empty list returns 0 without a read.
int ObjectAccess::IsObjJeoKeyFrame(Pint o, int frame) const {
    const Scene* scene = GetScene();
    int lo = 0, hi = scene->GetCount(3, o, objf::kJeoKeyFrames);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int at = scene->GetI(3, o, objf::kJeoKeyFrames, mid);
        if (at == frame) return 1;
        if (at < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}
