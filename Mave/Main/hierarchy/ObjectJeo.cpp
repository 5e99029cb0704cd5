// The hierarchy-tracking fields of an object record: their defaults, the lookups of parents,
// children and meshes, lock channels and bins, key frames, the mesh stamp and the total error. Objects lie in
// root table 3 in ascending identity order.

#include <cmath>
#include <cstdint>
#include <memory>

#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr double kTurnLimit = 2.0943951023931953;  // 120 degrees: the X angle
constexpr double kSpinLimit = 8.726646259971648;   // 500 degrees: the Y and Z angles

constexpr int kMeshRoot = 4;
constexpr int kMeshOwner = 1;
constexpr int kMeshVertices = 8;
constexpr int kMeshFacets = 9;
constexpr int kMeshIdentity = 53;
constexpr int kAttachedMeshes = 105;
constexpr int kErrors = 103;
constexpr int kTotalError = 18;
constexpr int kEditLock = 64;
constexpr int kAffectParent = 66;
constexpr int kLockValues = 80;  // 80 + dof
constexpr int kLockBins = 87;    // 87 + dof
constexpr int kSceneBinDirection = 82;

// The entity of the root table whose identity field holds id (binary search; the table is in
// ascending identity order), or -1; 0 names nothing.
int FindByIdentity(const Scene* scene, int root, int field, RUID id) {
    if (id == 0) return -1;
    // Both bounds are exclusive: the identity at lo is smaller, the one at hi larger. For 5, 9, 12
    // and id 12, mid is 1, then 2, a hit; id 7 ends with lo 0 and hi 1, giving -1. An empty table
    // skips the loop.
    int lo = -1, hi = scene->GetCount(root);
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const RUID at = scene->GetRUID(root, mid, field);
        if (id < at)
            hi = mid;
        else if (id > at)
            lo = mid;
        else
            return mid;
    }
    return -1;
}

// The state of bin list (3, o, field) at the frame, in the scene's bin direction.
int JeoBinState(const Scene* scene, Pint o, int field, int frame) {
    const int count = scene->GetCount(3, o, field);
    const uint32_t* bins = static_cast<const uint32_t*>(scene->GetQuickListPtr(DT_ENAKEY, 4, 3, o, field, 0));
    // A missing list reads as state 0, which GetObjJeoLocked reports as locked for dof 0 to 5 and
    // as unlocked for dof 6.
    if (!bins) return 0;
    return BinStateAt(bins, count, frame, scene->GetI(0, kSceneBinDirection));
}

// In the ascending list (3, o, field) of T: the first element greater than value, and whether the
// element before it equals value.
template <class T>
int UpperBound(const Scene* scene, Pint o, int field, T value, bool* present) {
    const int count = scene->GetCount(3, o, field);
    const T* list = static_cast<const T*>(scene->GetQuickListPtr(0, sizeof(T), 3, o, field, 0));
    // A null list is searched as an empty one and gives position 0, not present. In 3, 7, 9 the
    // value 7 gives position 2 with present set.
    int lo = 0, hi = list ? count : 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (list[mid] <= value)
            lo = mid + 1;
        else
            hi = mid;
    }
    *present = lo > 0 && list[lo - 1] == value;
    return lo;
}

// Adds value to, or drops it from, the ascending list (3, o, field); nothing when that changes nothing.
template <class T>
void EditSorted(Scene* scene, int type, Pint o, int field, T value, bool on) {
    bool present = false;
    // The position serves both edits: in 3, 7, 9, adding 8 inserts at 2, and dropping 7 deletes at
    // 2 - 1 = 1. The list stays ascending and free of duplicates, as the binary searches need.
    const int at = UpperBound(scene, o, field, value, &present);
    if (on && !present) {
        // Insert opens the slot and Set fills it; the list is out of order between the two calls.
        scene->Insert(1, 3, o, field, at);
        scene->Set(type, &value, sizeof value, 3, o, field, at);
    } else if (!on && present) {
        scene->Delete(1, 3, o, field, at - 1);
    }
}

}  // namespace

void ObjectAccess::InitObjJeo(Pint o, int flags) {
    Scene* scene = GetScene();
    // Each bit of flags resets its own group of fields, so a caller can restore one group and keep
    // the others. The unsigned cast keeps the shift free of sign bits.
    auto bit = [flags](int b) { return (static_cast<uint32_t>(flags) >> b & 1) != 0; };
    const uint32_t allOn = 0xFFFFFFFFu;
    const int noIndex = -1;
    const RUID noIdentity = 0;
    if (bit(0)) {
        SetInt(scene, 0, 3, o, 64);
        SetRUIDValue(scene, 0, 3, o, objf::kJeoParent);
        MakeList(scene, DT_ENAKEY, &allOn, sizeof allOn, 3, o, 66);
        // Identity rotation in the first nine numbers, zero translation in the last three.
        const double rest[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        scene->Set(DT_XFM, rest, sizeof rest, 3, o, 67);
        // Lower limits go to fields 68 to 73 and their negatives to 74 to 79, so the ranges start
        // symmetric about 0.
        const double lower[6] = {-100, -100, -100, -kTurnLimit, -kSpinLimit, -kSpinLimit};
        for (int i = 0; i < 6; ++i) SetDouble(scene, lower[i], 3, o, 68 + i);
        for (int i = 0; i < 6; ++i) SetDouble(scene, -lower[i], 3, o, 74 + i);
        // Channels 80 to 85 start at 0 and channel 86 at 100; these are the values that
        // GetObjJeoLock reads for dof 0 to 5 and 6.
        for (int i = 0; i < 6; ++i) MakeChannel(scene, 3, o, 80 + i, {{0, 0, 0}, -1, 1});
        MakeChannel(scene, 3, o, 86, {{100, 0, 0}, -1, 1});
        for (int i = 0; i < 7; ++i) MakeList(scene, DT_ENAKEY, &allOn, sizeof allOn, 3, o, 87 + i);
        SetText(scene, "", 3, o, 94);
        SetText(scene, "", 3, o, 95);
        SetInt(scene, 1, 3, o, 96);
        // Fields 97 to 99 are the identity, vertex count and facet count that IsObjJeoMeshStamp
        // compares.
        SetRUIDValue(scene, 0, 3, o, 97);
        SetInt(scene, 0, 3, o, 98);
        SetInt(scene, 0, 3, o, 99);
        const float unitWeight = 1.0f;
        MakeList(scene, DT_FLT, &unitWeight, sizeof unitWeight, 3, o, 100);
        MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, o, 101);
        MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, o, 102);
    }
    if (bit(1)) {
        // A negative error marks a frame without one; UpdateObjJeoTotalError leaves such frames
        // out.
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
    // Links are stored as identities, not indices, so the index is looked up at each call.
    // Identity 0 means no parent and gives -1.
    return FindByIdentity(scene, 3, objf::kIdentity, scene->GetRUID(3, o, objf::kJeoParent));
}

Pint ObjectAccess::GetObjJeoChild(Pint o, int j) const {
    const Scene* scene = GetScene();
    if (j < 0) return -1;
    return FindByIdentity(scene, 3, objf::kIdentity, scene->GetRUID(3, o, objf::kJeoChildren, j));
}

int ObjectAccess::IsObjJeoKeyFrame(Pint o, int frame) const {
    const Scene* scene = GetScene();
    // Relies on the ascending order that SetObjJeoKeyFrame maintains.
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

Mint ObjectAccess::GetObjMesh(Pint o, int i) const {
    const Scene* scene = GetScene();
    if (i < 0) return -1;
    // Attached meshes are listed by ascending identity, so i does not follow the order in which
    // they were attached.
    return FindByIdentity(scene, kMeshRoot, kMeshIdentity, scene->GetRUID(3, o, kAttachedMeshes, i));
}

double ObjectAccess::GetObjJeoLock(Pint o, int dof, int frame) {
    // dof must be 0 to 6: it is added to the field number as it stands, and the lock bins begin at
    // field 87.
    return KeyAccessor(1, GetScene(), 3, o, kLockValues + dof).GetDbl(frame);
}

void ObjectAccess::SetObjJeoLock(Pint o, int dof, int frame, double value) {
    Scene* scene = GetScene();
    // An edit-locked object or a dof out of range is ignored without a report.
    if (dof < 0 || dof > 6 || scene->GetI(3, o, kEditLock) != 0) return;
    KeyAccessor(1, scene, 3, o, kLockValues + dof).SetKeyDbl(frame, value);
}

bool ObjectAccess::GetObjJeoLocked(Pint o, int dof, int frame) const {
    const int on = JeoBinState(GetScene(), o, kLockBins + dof, frame);
    // The bins have opposite senses: for dof 0 to 5 a set bin means free, for dof 6 it means
    // locked.
    return dof == 6 ? on != 0 : on == 0;
}

bool ObjectAccess::GetObjJeoAffectParent(Pint o, int frame) const {
    return JeoBinState(GetScene(), o, kAffectParent, frame) != 0;
}

void ObjectAccess::SetObjJeoKeyFrame(Pint o, int frame, bool on) {
    Scene* scene = GetScene();
    if (scene->GetI(3, o, kEditLock) != 0) return;
    // Setting a key that exists or clearing one that does not leaves the list as it is.
    EditSorted<int32_t>(scene, DT_INT, o, objf::kJeoKeyFrames, frame, on);
}

bool ObjectAccess::IsObjJeoMeshStamp(Pint o, Mint m) const {
    const Scene* scene = GetScene();
    if (m < 0) return false;
    // With no entries in the three lists there is nothing tied to a particular mesh, so any valid
    // index matches.
    if (scene->GetCount(3, o, 101) == 0 && scene->GetCount(3, o, 100) == 0 && scene->GetCount(3, o, 102) == 0)
        return true;
    // Otherwise the identity and both counts must agree: one added vertex breaks the match,
    // whereas moving vertices does not.
    return scene->GetRUID(3, o, 97) == scene->GetRUID(kMeshRoot, m, kMeshIdentity) &&
           scene->GetI(3, o, 98) == scene->GetCount(kMeshRoot, m, kMeshVertices) &&
           scene->GetI(3, o, 99) == scene->GetCount(kMeshRoot, m, kMeshFacets);
}

// Stores the root mean square of the errors within the shot's frame range: errors 3, -1, 4 give
// sqrt((9 + 16) / 2), about 3.54. An empty list or one without usable frames stores 0.
void ObjectAccess::UpdateObjJeoTotalError(Pint o) {
    Scene* scene = GetScene();
    const int n = scene->GetCount(3, o, kErrors);
    const float* errors = static_cast<const float*>(scene->GetQuickListPtr(DT_FLT, 4, 3, o, kErrors, 0));
    double total = 0.0;
    if (n > 0 && errors) {
        const ShInt shot = scene->GetI(3, o, objf::kShot);
        const int first = scene->GetI(1, shot, 2), last = scene->GetI(1, shot, 3);
        // Exclusive end, limited to the list: with 5 errors, last = 2 gives 3 and last = 9 gives
        // 5. Comparing before adding 1 also avoids overflow for a very large last frame.
        const int end = last < n - 1 ? last + 1 : n;
        double sum = 0.0, count = 0.0;
        for (int f = first < 0 ? 0 : first; f < end; ++f) {
            if (errors[f] < 0) continue;
            sum += static_cast<double>(errors[f]) * errors[f];
            count += 1.0;
        }
        total = count > 0 ? std::sqrt(sum / count) : sum;
    }
    SetDouble(scene, total, 3, o, kTotalError);
}

void ObjectAccess::InternalAddMesh(Pint o, Mint m) {
    Scene* scene = GetScene();
    // A negative mesh index becomes identity 0, which is not stored.
    const RUID id = m < 0 ? 0 : scene->GetRUID(kMeshRoot, m, kMeshIdentity);
    if (id != 0) EditSorted<RUID>(scene, DT_RUID, o, kAttachedMeshes, id, true);
}

void ObjectAccess::InternalDropMesh(Pint o, Mint m) {
    Scene* scene = GetScene();
    const RUID id = m < 0 ? 0 : scene->GetRUID(kMeshRoot, m, kMeshIdentity);
    if (id != 0) EditSorted<RUID>(scene, DT_RUID, o, kAttachedMeshes, id, false);
}

bool ObjectAccess::IsDeformed(Mint m) const {
    const Scene* scene = GetScene();
    if (m < 0 || scene->GetSafeType(kMeshRoot, m) != DT_NOD) return false;
    const Pint owner = scene->GetI(kMeshRoot, m, kMeshOwner);
    if (owner < 0) return false;
    const int children = scene->GetCount(3, owner, objf::kJeoChildren);
    for (int i = 0; i < children; ++i) {
        // A child whose identity is no longer found is skipped; one existing child without meshes
        // is enough. Grandchildren are not looked at.
        const Pint child = GetObjJeoChild(owner, i);
        if (child >= 0 && scene->GetCount(3, child, kAttachedMeshes) == 0) return true;
    }
    return false;
}

JeoElement* ObjectAccess::JeoBuild(Pint o, JeoElement** root) {
    // Cleared first, so each failing return leaves the caller with a null root.
    if (root) *root = nullptr;
    auto* context = dynamic_cast<QvoI*>(this);
    const int objects = GetScene()->GetCount(3);
    if (!context || o < 0 || o >= objects) return nullptr;
    Pint top = o;
    // Climbs to the topmost parent. A chain without a loop has fewer links than there are objects,
    // so a further parent after that many steps proves a loop, and the build is given up.
    for (int steps = 0;; ++steps) {
        const Pint up = GetObjJeoParent(top);
        if (up < 0) break;
        if (steps == objects) return nullptr;
        top = up;
    }
    auto tree = std::make_unique<JeoElement>(context, top, nullptr);
    // The tree is built from the top, and the wanted object is then looked up in it. If it is not
    // found, the unique_ptr frees the tree on return.
    JeoElement* element = tree->FindObj(o);
    if (!element) return nullptr;
    // The caller takes over the tree through *root and has to delete it there; the returned
    // element is a part of it.
    if (root)
        *root = tree.release();
    else
        tree.release();
    return element;
}
