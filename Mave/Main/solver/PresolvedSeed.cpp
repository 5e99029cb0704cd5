// Starting solutions read from the scene: the solved path and trackers of a refined object, and the
// seed path and field of view of a Seed Path object.

#include <cmath>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PoseAngles.h"

namespace {

// The lookup status of a solved key. A status of 0 means no key, and other nonzero values satisfy
// a seed lookup but not a solved one.
constexpr int kSolvedKey = 2;
constexpr int kKeySolved = 0;
constexpr int kKeySeed = 1;

// Testing the flag first lets a frame be activated twice while nActiveFrames still equals the
// number of set flags.
void ActivateFrame(ObjTrace& o, int k) {
    if (o.frameActive[k]) return;
    o.frameActive[k] = 1;
    ++o.nActiveFrames;
}

// An empty frozenFrame means that no frame is frozen, so it must be tested before indexing.
bool IsFrozen(const ObjTrace& o, int k) { return !o.frozenFrame.empty() && o.frozenFrame[k]; }

// The frame's pose from a path key of the given mode (solved or seed); kind-1 objects read their
// transform. Returns true when a key was found (solvedOnly: a solved key).
bool LoadPose(Phase* phase, ObjTrace& o, int k, int mode, bool solvedOnly) {
    const int frame = o.frames[k];
    if (o.kind == kKindObjInCam) {
        Transform xf{};
        const int status = mode == kKeySolved ? phase->GetObjSolveTrans(o.objIndex, frame, xf, nullptr)
                                              : phase->GetObjSeedTrans(o.objIndex, frame, xf, nullptr);
        if (solvedOnly ? status != kSolvedKey : status == 0) return false;
        o.SetPathFromTransform(k, xf);
        return true;
    }
    HexKey key{};
    const int status = phase->GetObjHex(o.objIndex, frame, key, mode);
    // Returning here leaves the frame's position, angles and rotation untouched.
    if (solvedOnly ? status != kSolvedKey : status == 0) return false;
    const Vector angles{key.tilt, key.pan, key.roll};
    o.pos[k] = {key.x, key.y, key.z};
    // The angles are stored only for objects that keep them, while the rotation matrix is always
    // filled.
    if (!o.angles.empty()) o.angles[k] = angles;
    RfromTPR(o.rot[k], angles, o.kind);
    return true;
}

// Observations with a positive weight on frames that are not frozen.
int UsableObservations(const ObjTrace& o, const PtTrace& p) {
    int n = 0;
    for (int k = 0; k < o.nFrames; ++k) n += p.Weight(k) > 0 && !IsFrozen(o, k);
    return n;
}

void LoadSolvedPoint(Phase* phase, const ObjTrace& o, PtTrace& p) {
    p.active = phase->GetTrackerIsSolved(p.tracker) != 0;
    if (!p.active) return;
    p.wantFar = phase->GetTrackerGotFar(p.tracker) != 0;
    Vector v = phase->GetTrackerSolvePos(p.tracker);
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A far point is a direction, kept at distance worldSize: (3, 0, 4) with worldSize 100 becomes
    // (60, 0, 80). A zero vector has no direction and is left alone.
    if (p.wantFar && length > 0) v = {v.x / length * o.worldSize, v.y / length * o.worldSize, v.z / length * o.worldSize};
    // A pegged axis keeps the coordinate that the trace already holds.
    if (!(p.pegLock & 1)) p.cur.x = v.x;
    if (!(p.pegLock & 2)) p.cur.y = v.y;
    if (!(p.pegLock & 4)) p.cur.z = v.z;
    p.segStart = -1;
    for (int k = 0; k < o.nFrames && p.segStart < 0; ++k)
        if (p.Weight(k) > 0 && !IsFrozen(o, k)) p.segStart = k;
    // Depth needs two views, so a free near point needs two observations. A far point has no depth
    // to find and a fully pegged one is already known, so one is enough.
    const int needed = p.pegLock == 7 || p.wantFar ? 1 : 2;
    p.active = p.segStart >= 0 && p.nActive >= needed;
}

}  // namespace

void Crank::UsePresolved(int obj) {
    ObjTrace& o = *objects[obj];
    for (auto& p : o.points) LoadSolvedPoint(phase, o, *p);
    LensTrace* lens = o.lens;
    for (int k = 0; k < o.nFrames; ++k) {
        if (!LoadPose(phase, o, k, kKeySolved, true)) continue;
        ActivateFrame(o, k);
        // A focal length already active for this frame is not overwritten.
        if (!lens || lens->focalActive[k]) continue;
        // Lock data of 0 means no lock on that frame, and a nonzero weight makes the lock soft, in
        // which case the solved field of view is used.
        const bool hardLock = !lens->fovLockData.empty() && lens->fovLockData[k] != 0 &&
                              (lens->fovLockWeight.empty() || lens->fovLockWeight[k] == 0);
        double fov = 0;
        // The lock data is the cotangent of half the field of view: 1 gives 90 degrees and 2 gives
        // about 53.13.
        if (hardLock)
            fov = 2 * std::atan(1 / lens->fovLockData[k]);
        else
            phase->GetObjFOV(lens->camObj, o.frames[k], fov);
        lens->SolveFocalFromFov(k, fov);
    }
    if (o.frozenFrame.empty()) return;
    // LoadSolvedPoint judged by nActive, which also counts frozen frames. This second count leaves
    // them out and can switch further points off.
    for (auto& p : o.points)
        if (p->active) p->active = UsableObservations(o, *p) >= (p->wantFar ? 1 : 2);
}

void Crank::SeedPathStart(int obj) {
    ObjTrace& o = *objects[obj];
    LensTrace* lens = o.lens;
    for (int k = 0; k < o.nFrames; ++k) {
        if (!LoadPose(phase, o, k, kKeySeed, false)) continue;
        ActivateFrame(o, k);
        if (!lens || lens->focalActive[k]) continue;
        // Any nonzero lock wins over the seed here, whatever its weight. focal times focalScale
        // must equal the lock data, so data 2 with scale 4 gives focal 0.5.
        if (!lens->fovLockData.empty() && lens->fovLockData[k] != 0) {
            lens->focal[k] = lens->fovLockData[k] / lens->focalScale;
            continue;
        }
        double fov = 0;
        phase->GetObjSeedFOV(lens->camObj, o.frames[k], fov);
        lens->SolveFocalFromFov(k, fov);
    }
}
