/*
 * Collects what the solver needs for one camera or moving object: its stereo role, solving mode,
 * seed pose, tracker points, locks and holds. Points are read before holds, since holds fade or
 * zero their weights, and observations are counted after both; an object left with none turns
 * passive. Axis, distance and frozen locks come from lockObj, which can be the partner object in a
 * stereo pair. A moving object with axis locks is switched to world coordinates. Lock and hold
 * arrays stay empty while their lock is not in use.
 */
#include "Mave/Main/solver/ObjTrace.h"

#include <algorithm>

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

const char* const short_solver_mode_name[11] = {"Auto",        "Refine",    "Tripod",     "Ref.Tripod",
                                                "Seed Points", "Seed Path", "Indirectly", "Disabled",
                                                "Stereo",      "Mocap",     "RazA"};

namespace {

// Bits 0 to 2 are positions and 3 to 5 angles, with a second group of six twelve bits higher. The
// tripod mask keeps only bits 3 to 5 of both groups: 0x38 and 0x38 << 12.
constexpr int kTripodLockMask = 0x38038;
constexpr int kLockMask = 0x3F03F;
constexpr int kPositionBits = kLockX | kLockY | kLockZ;
constexpr int kAngleBits = kLockTilt | kLockPan | kLockRoll;
constexpr int kObjIndependent = 116;
constexpr int kObjGlitchMode = 135;
constexpr int kObjTrackers = 8;
constexpr int kDistanceWeightChannel = 52;
constexpr int kDistanceTargetChannel = 53;
constexpr int kSeedPath = 1;

bool IsPassiveMode(int mode) { return mode == kSolveDisabled || mode == kSolveMocap || mode == kSolveRazA; }

// An object index the run holds, else -1.
int CheckedObject(int o, int count) { return o >= 0 && o < count ? o : -1; }

}  // namespace

ObjTrace::ObjTrace(Phase* phase, int obj, int lensIdx, LensTrace* lensTrace)
    : objIndex(obj), lockObj(obj), lensIndex(lensIdx), lens(lensTrace) {
    const QvoI& scene = *phase->owner;
    const int objectCount = scene.GetCount(3);
    scene.GetRS(name, 3, obj, objf::kName);
    kind = scene.GetI(3, obj, objf::kCamera) == obj ? kKindCamera : kKindObjInCam;
    if (kind == kKindCamera && lens) lens->camTrace = this;

    otherStereo = CheckedObject(phase->OtherStereo(obj), objectCount);
    // An object in a stereo pair takes its locks from the dominant object; without a valid one it
    // keeps using its own.
    if (kind == kKindObjInCam && phase->InStereoPair(obj)) {
        const int dominant = CheckedObject(phase->DominantStereo(obj), objectCount);
        if (dominant >= 0) lockObj = dominant;
    }
    const int stereo = phase->GetShotStereo(scene.GetI(3, obj, objf::kShot));
    if (otherStereo >= 0 && (stereo == 1 || stereo == 2)) stereoMode = stereo;

    worldSize = origWorldSize = phase->GetObjWorldSize(obj);
    objWeight = phase->GetObjWeight(obj);
    solveMode = origSolveMode = phase->GetSolverMode(obj);
    isPassive = origPassive = IsPassiveMode(solveMode);
    isTripod = solveMode == kSolveTripod || solveMode == kSolveRefTripod;
    noFarConvert = phase->GetSolverNoFarConvert(obj);
    independent = scene.GetI(3, obj, kObjIndependent);
    glitchMode = scene.GetI(3, obj, kObjGlitchMode);
    if (glitchMode == 1 && (solveMode == kSolveRefine || solveMode == kSolveRefTripod)) glitchMode = 0;

    if (lens) {
        nFrames = lens->nFrames;
        frames = lens->frames.data();
    }
    transition = phase->GetSolverTransition(obj);
    seedXf = TransformFromRot3(Rot3Identity(), {0, 0, 0});
    if (nFrames > 0) {
        int status = 0;
        phase->GetObjSeedTrans(obj, frames[0], seedXf, &status);
    } else if (!isPassive) {
        // Nothing to solve: no camera or no solver frame.
        isPassive = origPassive = 1;
    }

    rot.assign(nFrames, Rot3{});
    pos.assign(nFrames, Vector{0, 0, 0});
    savedRot = rot;
    savedPos = pos;
    frameActive.assign(nFrames, 0);
    frameBlock.assign(nFrames, -1);
    frameBlockCol.assign(nFrames, -1);

    // ReadPoints needs the lens, and an object without one was made passive just above, so this
    // test has to come after that.
    if (!isPassive) ReadPoints(phase);
    ReadLocks(phase);
    ReadDistanceLocks(phase);
    ReadFrozen(phase);
    if (!isTripod) ReadHolds(phase);

    // Counting waits until the holds are read, because FadeHold lowers nActive for the
    // observations it zeroes.
    nObservations = 0;
    for (const auto& p : points) nObservations += p->nActive;
    if (nObservations == 0 && !isPassive) {
        lens->crank->CrankMessage(
            "%s: *** No usable trackers, please fix or set its solving mode to Disabled", name.Text());
        solveMode = origSolveMode = kSolveDisabled;
        isPassive = origPassive = 1;
    }
    if (nPoints > 0 && phase->GetSceneAdvCnsEnabled() && phase->GetSceneAdvCnsOverallWeight() > 0)
        LoadAdvCns(phase);
}

ObjTrace::~ObjTrace() = default;

void ObjTrace::ReadPoints(Phase* phase) {
    Crank& run = *lens->crank;
    const QvoI& scene = *phase->owner;
    const int listed = scene.GetCount(3, objIndex, kObjTrackers);
    for (int j = 0; j < listed; ++j) {
        const int t = scene.GetI(3, objIndex, kObjTrackers, j);
        // A tracker index the scene does not hold is left out.
        if (t < 0 || t >= run.nTrackers || phase->IsZWT(t)) continue;
        points.push_back(std::make_unique<PtTrace>(phase, this, t, run.constraintsAsked));
        // The pointer survives the sort below, which reorders the owners and leaves each PtTrace
        // at its address.
        run.trackerPoints[t] = points.back().get();
    }
    nPoints = static_cast<int>(points.size());
    isSolved = 1;
    // PtTraceCompare takes pointers to raw pointers, so ownership is released for the sort and
    // taken back in sorted order. Points that compare equal stay in the order of the scene's list.
    std::vector<PtTrace*> order;
    for (auto& p : points) order.push_back(p.release());
    std::stable_sort(order.begin(), order.end(),
                     [](PtTrace* a, PtTrace* b) { return PtTraceCompare(&a, &b) < 0; });
    for (int i = 0; i < nPoints; ++i) points[i].reset(order[i]);
}

// Only an object still solved relative to its camera changes. The camera's world size can be
// copied only if the camera's trace was built earlier.
void ObjTrace::WorldLock() {
    if (kind != kKindObjInCam) return;
    kind = kKindObjInWorld;
    if (lens && lens->camTrace) worldSize = lens->camTrace->worldSize;
}

void ObjTrace::ReadLocks(Phase* phase) {
    const int status = phase->GetSolverAxisLockStatus(lockObj);
    // A tripod's position locks are masked off; if that leaves nothing, the object keeps its kind
    // and gets no lock arrays.
    const int masked = status & (isTripod ? kTripodLockMask : kLockMask);
    if (masked == 0) return;
    WorldLock();
    lockBits.assign(nFrames, 0);
    hardLockBits.assign(nFrames, 0);
    softLockWeight.assign(6 * static_cast<size_t>(nFrames), 0.0);
    if (masked & kPositionBits) lockPos.assign(nFrames, Vector{0, 0, 0});
    if (status & kAngleBits) {
        lockAng.assign(nFrames, Vector{0, 0, 0});
        angles.assign(nFrames, Vector{0, 0, 0});
        savedAngles.assign(nFrames, Vector{0, 0, 0});
    }
    // Weights are stored axis after axis: with 100 frames, axis 4 at frame index 7 is element 407.
    for (int axis = 0; axis < 6; ++axis) {
        const int bit = 1 << axis;
        if (((axis < 3 ? masked : status) & bit) && nFrames > 0)
            phase->FetchKeyed(&softLockWeight[axis * static_cast<size_t>(nFrames)], const_cast<int*>(frames),
                              nFrames, 1, 3, lockObj, lock_scene_map[axis]);
    }
    for (int k = 0; k < nFrames; ++k) {
        const int bits = phase->GetSolverAxisLock(lockObj, frames[k]);
        HexKey key{};
        // A frame without a seed path value has no lock target, so its lock bits stay 0.
        if (!phase->GetObjHex(lockObj, frames[k], key, kSeedPath)) continue;
        lockBits[k] = static_cast<uint8_t>(bits & 0xFF);
        // An axis is hard when it is locked and has no soft weight: bits 000101 with a weight on
        // axis 2 leave 000001.
        uint8_t hard = lockBits[k];
        for (int axis = 0; axis < 6; ++axis)
            if (softLockWeight[axis * static_cast<size_t>(nFrames) + k] != 0)
                hard &= static_cast<uint8_t>(~(1 << axis));
        hardLockBits[k] = hard;
        if (!lockPos.empty()) lockPos[k] = {key.x, key.y, key.z};
        if (!lockAng.empty()) lockAng[k] = {key.tilt, key.pan, key.roll};
    }
}

void ObjTrace::ReadDistanceLocks(Phase* phase) {
    if ((phase->GetSolverAxisLockStatus(lockObj) & kLockDistance) == 0 || nFrames == 0) return;
    hardDistance.assign(nFrames, 0);
    distanceTarget.assign(nFrames, 0.0);
    distanceWeight.assign(nFrames, 0.0);
    int* frameList = const_cast<int*>(frames);
    phase->FetchKeyed(distanceWeight.data(), frameList, nFrames, 1, 3, lockObj, kDistanceWeightChannel);
    phase->FetchKeyed(distanceTarget.data(), frameList, nFrames, 0, 3, lockObj, kDistanceTargetChannel);
    bool anyHard = false;
    for (int k = 0; k < nFrames; ++k) {
        // On a locked frame a weight of 0 means a hard distance. On other frames the fetched
        // weight and target are cleared so that they cannot act.
        if (phase->GetSolverAxisLock(lockObj, frames[k]) & kLockDistance) {
            hardDistance[k] = distanceWeight[k] == 0;
            anyHard = anyHard || hardDistance[k];
        } else {
            distanceWeight[k] = distanceTarget[k] = 0;
        }
    }
    if (!anyHard) hardDistance.clear();
}

void ObjTrace::ReadFrozen(Phase* phase) {
    if ((phase->GetSolverAxisLockStatus(lockObj) & kLockFrozen) == 0) return;
    frozenFrame.assign(nFrames, 0);
    for (int k = 0; k < nFrames; ++k)
        frozenFrame[k] = (phase->GetSolverAxisLock(lockObj, frames[k]) & kLockFrozen) != 0;
}

void ObjTrace::ReadHolds(Phase* phase) {
    // Holds are read from the object itself, not from lockObj as the other locks are.
    if ((phase->GetSolverAxisLockStatus(objIndex) & kLockHold) == 0) return;
    holdFrame.assign(nFrames, 0);
    holdBlock.assign(nFrames, -1);
    holdIndex.assign(nFrames, -1);
    for (int k = 0; k < nFrames; ++k)
        holdFrame[k] = (phase->GetSolverAxisLock(objIndex, frames[k]) & kLockHold) != 0;
    for (int k = 0; k < nFrames;) {
        if (!holdFrame[k]) {
            ++k;
            continue;
        }
        int end = k;
        while (end < nFrames && holdFrame[end]) holdIndex[end++] = static_cast<int>(holds.size());
        holds.push_back(std::make_unique<HoldTrace>(this, k, end));
        k = end;
    }
    for (const auto& hold : holds) FadeHold(*hold);
}

// With first 10, end 30 and a transition of 4, frames 10 to 13 are scaled by 4/5 down to 1/5,
// frames 14 to 25 are zeroed, and frames 26 to 29 rise from 1/5 to 4/5. A hold touching the start
// or end of the shot has no ramp on that side. An inner hold no longer than two transitions has
// nothing zeroed.
void ObjTrace::FadeHold(const HoldTrace& hold) {
    const int T = transition, n = nFrames, first = hold.first, end = hold.end;
    const int c = first == 0 ? 0 : std::min(first + T, n);
    const int e2 = end == n ? end : std::max(end - T, 0);
    for (auto& p : points) {
        if (p->wantFar) continue;
        // Each frame has three floats in obs, the third being the weight.
        auto w = [&](int i) -> float& { return p->obs[3 * static_cast<size_t>(i) + 2]; };
        // A ramp applies only if the point has weight on the ramp's first and last frame;
        // otherwise these weights stay as they are.
        if (c > first && w(first) != 0 && w(c - 1) != 0)
            for (int i = first; i < c; ++i)
                w(i) *= static_cast<float>(c - i) / static_cast<float>(c - first + 1);
        if (e2 < end && w(e2) != 0 && w(end - 1) != 0)
            for (int i = e2; i < end; ++i)
                w(i) *= static_cast<float>(i - e2 + 1) / static_cast<float>(end - e2 + 1);
        for (int i = c; i < e2; ++i) {
            // Only a nonzero weight is taken off nActive, so an observation already at zero does
            // not lower the count.
            if (w(i) == 0) continue;
            w(i) = 0;
            --p->nActive;
        }
    }
}
