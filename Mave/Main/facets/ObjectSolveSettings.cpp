// The solver's per-object settings: axis locks over the shot, soft-lock weights, the distance
// constraint and the path filter.

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Sums up the axis locks of a whole shot in one status word and reads the soft-lock, distance and
// filter settings at a single frame, the latter all through one helper that replaces negative
// channel values with 0.
constexpr int kAxisLocks = 41;
constexpr int kFilterFrequency = 55;
constexpr int kFilterStrength = 56;
constexpr int kLockBits = 0xfff;

int LocksAt(const Scene* scene, Pint p, int frame) {
    int32_t bits = 0;
    ReadElement(scene, 3, p, kAxisLocks, frame, &bits, sizeof bits);
    return bits & kLockBits;
}

// The one-value channel at the frame, 0 in place of a negative value (NaN passes).
double NonNegativeAt(Scene* scene, Pint p, int field, int frame) {
    const double v = KeyAccessor(1, scene, 3, p, field).GetDbl(frame);
    return v < 0 ? 0.0 : v;
}

}  // namespace

int ObjectAccess::GetSolverAxisLockStatus(Pint p) const {
    const Scene* scene = GetScene();
    const int n = scene->GetCount(3, p, kAxisLocks);
    if (n == 0) return 0;
    const ShInt shot = scene->GetI(3, p, objf::kShot);
    const int first = scene->GetI(1, shot, shotf::kFirstFrame);
    const int end = scene->GetI(1, shot, shotf::kLastFrame);
    // Frames past the end of the list are left out, so a list shorter than the shot does not make
    // uniform locks look mixed.
    const int last = n - 1 < end ? n - 1 : end;
    int any = LocksAt(scene, p, first), all = any;
    for (int f = first; f < last; ++f) {
        const int bits = LocksAt(scene, p, f + 1);
        any |= bits;
        all &= bits;
    }
    // The low 12 bits hold the locks set on at least one frame, the next 12 those not set on every
    // frame. Locks of 3 on one frame and 1 on another give 0x2003.
    return any | (any ^ all) << 12;
}

double ObjectAccess::GetSoftLockWeight(int item, Pint p, int frame) {
    // Only 0 to 7 may index lock_scene_map; other items weigh nothing.
    if (item < 0 || item > 7) return 0.0;
    return NonNegativeAt(GetScene(), p, lock_scene_map[item], frame);
}

double ObjectAccess::GetObjDistanceConstraint(Pint p, int frame) {
    return NonNegativeAt(GetScene(), p, objf::kDistanceConstraint, frame);
}

double ObjectAccess::GetObjFilterFrequency(Pint p, int frame) {
    return NonNegativeAt(GetScene(), p, kFilterFrequency, frame);
}

double ObjectAccess::GetObjFilterStrength(Pint p, int frame) {
    return NonNegativeAt(GetScene(), p, kFilterStrength, frame);
}
