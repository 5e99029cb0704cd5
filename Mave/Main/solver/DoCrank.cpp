// A whole solve: far trackers of tripods, set-up checks, known camera paths, the solve stages with
// their seeding, growth and pre-alignment, then the write-back, lens results and post-solve steps.

#include <string>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/PlaneChoice.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PoseAngles.h"
#include "Mave/Main/solver/SolveOutcome.h"
#include "Mave/Main/solver/SolveStages.h"
#include "Mave/Main/solver/SolverRate.h"
#include "Rin/Message.h"

namespace {

constexpr int kGrowthStage = 8;
constexpr int kPreAlignStage = 9;
constexpr unsigned kRefreshMessage = 3856;
constexpr unsigned kProgressMessage = 1026;
// Both key constants are the last argument of GetObjHex and select which stored key it reads.
// LoadKnownCameraPaths passes this one for kSolveSeedPath cameras and the other for refine and
// disabled ones.
constexpr int kSeedKey = 1;
constexpr int kSolvedElseSeedKey = 2;

bool IsTripodMode(int mode) { return mode == kSolveTripod || mode == kSolveRefTripod; }

// Gives null when the object has no stereo mode or its partner index lies outside the object list,
// so callers test the pointer before using it.
ObjTrace* Partner(Crank& run, const ObjTrace& o) {
    return o.stereoMode != 0 && o.otherStereo >= 0 && o.otherStereo < run.nObjects
               ? run.objects[o.otherStereo].get()
               : nullptr;
}

// Sets the flag in the solver's point and, through the phase, on the tracker behind it, so the two
// agree. Trackers already far are skipped, so the phase hears only about changes.
void MakeTrackersFar(Crank& run, ObjTrace& o) {
    for (auto& p : o.points) {
        if (p->wantFar) continue;
        p->wantFar = 1;
        run.phase->SetTrackerWantFar(p->tracker, 1);
    }
}

void LoadKnownCameraPaths(Crank& run) {
    for (auto& object : run.objects) {
        ObjTrace& o = *object;
        if (o.kind != kKindCamera) continue;
        // A mode of -1 marks a camera whose path is not known beforehand; it is skipped and keeps
        // what it holds.
        const int mode = o.solveMode == kSolveRefine || o.solveMode == kSolveRefTripod || o.solveMode == kSolveDisabled
                             ? kSolvedElseSeedKey
                             : (o.solveMode == kSolveSeedPath ? kSeedKey : -1);
        if (mode < 0) continue;
        for (int k = 0; k < o.nFrames; ++k) {
            HexKey key{};
            // A frame without a readable key is left as it was, so a path with gaps is filled only
            // where keys exist.
            if (!run.phase->GetObjHex(o.objIndex, o.frames[k], key, mode)) continue;
            const Vector angles{key.tilt, key.pan, key.roll};
            o.pos[k] = {key.x, key.y, key.z};
            if (!o.angles.empty()) o.angles[k] = angles;
            RfromTPR(o.rot[k], angles, o.kind);
        }
    }
}

// The object and its camera must both have a known path. A disabled camera qualifies, a disabled
// object does not. Objects already seeded are left out, so an existing seed is not replaced here.
bool RidesOnKnownCamera(const ObjTrace& o) {
    if (o.kind != kKindObjInCam || o.seeded || !o.lens || !o.lens->camTrace) return false;
    if (o.solveMode != kSolveRefine && o.solveMode != kSolveRefTripod && o.solveMode != kSolveSeedPath) return false;
    const int camera = o.lens->camTrace->solveMode;
    return camera == kSolveRefine || camera == kSolveRefTripod || camera == kSolveSeedPath || camera == kSolveDisabled;
}

std::string StageText(const SolveStage& stage) {
    std::string text;
    for (const ObjTrace* m : stage.members) {
        text += " ";
        text += m->name.Text();
    }
    if (stage.camerasRefined) text += "--- cameras being refined";
    return text;
}

// Whether the object governs its stereo pair (or is in none) for the pre-alignment.
bool GovernsPair(const Crank& run, const ObjTrace& o) {
    // The eye with stereo mode 1 reads its own lens, the other eye reads its partner's, so both
    // judge by one dominance value. With dominance 2 the mode 1 eye governs and the other does
    // not; with 3 it is the reverse. If that lens is missing, the answer is no.
    if (o.stereoMode == 0) return true;
    if (o.stereoMode == 1) return o.lens && (o.lens->dominance == 0 || o.lens->dominance == 2);
    const LensTrace* partnerLens =
        o.otherStereo >= 0 && o.otherStereo < run.nObjects ? run.objects[o.otherStereo]->lens : nullptr;
    return partnerLens && (partnerLens->dominance == 1 || partnerLens->dominance == 3);
}

}  // namespace

// Aligns governing objects one by one with constraints switched on for the duration. The caller's
// wantConstraints is put back at the end, so this function must not return early.
void Crank::PreAlignPass() {
    const int keptConstraints = wantConstraints;
    wantConstraints = 1;
    for (auto& o : objects)
        if (!o->isPassive) o->ClearHardwired();
    for (auto& o : objects) CheckWorldScale(o->objIndex);
    for (auto& object : objects) {
        const ObjTrace& o = *object;
        if (o.isPassive || !GovernsPair(*this, o)) continue;
        // Kind 0 covers the automatic, refine, seed-path and stereo modes, 1 the tripods and 2 the
        // seed-points mode. Any other mode leaves -1 and the object is not aligned.
        int kind = -1;
        if (o.solveMode == kSolveAuto || o.solveMode == kSolveRefine || o.solveMode == kSolveSeedPath ||
            o.solveMode == kSolveStereo)
            kind = 0;
        else if (IsTripodMode(o.solveMode))
            kind = 1;
        else if (o.solveMode == kSolveSeedPoints)
            kind = 2;
        if (kind < 0) continue;
        // PreAlign works on the estimate format, so each call is bracketed by the two conversions;
        // the solving format is back in place before the next object or the scale check.
        ToEstimateFormat(-1, -1);
        PreAlign(o.objIndex, kind);
        ToSolvingFormat(-1, -1);
    }
    for (auto& o : objects) CheckWorldScale(o->objIndex);
    wantConstraints = keptConstraints;
}

// Seeds cameras before moving objects, and within each group the objects without a link master
// before those with one. The first failed seed or a raised cancelFlag ends it with 0.
int Crank::SeedStageObjects() {
    for (const bool cameras : {true, false}) {
        std::vector<int> deferred;
        for (auto& o : objects) {
            if (o->isPassive || (o->kind == kKindCamera) != cameras) continue;
            if (LinkMaster(o->objIndex) != -1) {
                deferred.push_back(o->objIndex);
                continue;
            }
            if (!PerformFullSeed(o->objIndex) || *cancelFlag) return 0;
        }
        for (int obj : deferred)
            if (!PerformFullSeed(obj) || *cancelFlag) return 0;
    }
    if (!constraintsAsked) return 1;
    for (auto& o : objects) {
        // The two MustNail calls differ only in -1 against -2. A mismatch is taken to mean that
        // the seed leaves some constrained trackers inactive, and the stage stops with advice.
        // GrowAlongTime makes a like comparison before adding frames.
        if (o->isPassive || MustNail(o->objIndex, -1, -1, nullptr) == MustNail(o->objIndex, -2, -1, nullptr)) continue;
        const char* name = o->name.Text();
        CrankMessage("%s: *** The initial seeding does not activate all of the constrained trackers.", name);
        CrankMessage("%s: For automatic-mode solves, be sure the constrained trackers", name);
        CrankMessage("%s: are valid on the begin and end frames.", name);
        return StopSeed();
    }
    return 1;
}

// Runs one stage by disabling every object and holding every lens known, then giving the stage's
// members their own settings back. The originals are restored at the end, so code added in between
// must not return early.
int Crank::RunStage(const SolveStage& stage) {
    for (auto& lens : lenses) {
        lens->origLensMode = lens->lensMode;
        lens->lensMode = kLensKnown;
    }
    // All originals are saved before any member is re-enabled, because the member loop also reads
    // the saved modes of cameras that may not belong to the stage.
    for (auto& o : objects) {
        o->origPassive = o->isPassive;
        o->origSolveMode = o->solveMode;
        o->isPassive = 1;
        o->solveMode = kSolveDisabled;
    }
    for (ObjTrace* m : stage.members) {
        m->isPassive = m->origPassive;
        if (m->isPassive) continue;
        m->solveMode = m->origSolveMode;
        if (m->kind == kKindCamera) {
            if (stage.camerasRefined) {
                // Setting refineFuzzed beforehand keeps FuzzRefinedObjects from jiggling this
                // camera's path and points, and from counting it as a previous solution to
                // re-establish.
                m->solveMode = m->isTripod ? kSolveRefTripod : kSolveRefine;
                m->refineFuzzed = 1;
            }
            if (m->lens) m->lens->lensMode = m->lens->origLensMode;
        } else if (m->lens && m->lens->camTrace && m->lens->camTrace->origSolveMode == kSolveDisabled) {
            // A moving object may solve the lens only when its camera was disabled to begin with;
            // otherwise the lens stays known unless a camera in the stage releases it.
            m->lens->lensMode = m->lens->origLensMode;
        }
    }
    // A stage needs at least one member, since front() on an empty list is undefined. An
    // independent moving object in first place locks the lenses of non-passive cameras again,
    // after the loop above may have released them.
    const ObjTrace* first = stage.members.front();
    if (first->kind != kKindCamera && first->independent)
        for (ObjTrace* m : stage.members)
            if (m->lens && m->lens->camTrace && !m->lens->camTrace->origPassive) m->lens->lensMode = kLensKnown;

    const int ok = SeedStageObjects() && *cancelFlag == 0;
    // A stage that could not be seeded fails the solve.
    if (!ok && *cancelFlag == 0) *cancelFlag = 1;
    // ok reports the seeding alone. A stop during growth shows in cancelFlag, which DoCrank tests
    // after this call. The plane readings are chosen first so that they are ready for growth.
    if (ok && phase->TestSF(kGrowthStage)) {
        ChoosePlaneReadings();
        Grow();
        if (!constraintsAsked && phase->TestSF(kPreAlignStage)) PreAlignPass();
    }

    planeChoices.clear();
    for (auto& lens : lenses) lens->lensMode = lens->origLensMode;
    for (auto& o : objects) {
        o->isPassive = o->origPassive;
        o->solveMode = o->origSolveMode;
    }
    return ok;
}

// cancelFlag carries the outcome throughout: 0 means carry on, 2 a stop the user asked for, and 1
// a failure. The return value is 1 only if it is still 0 at the end.
int Crank::DoCrank() {
    startClock = SolverClock();
    for (auto& object : objects) {
        ObjTrace& o = *object;
        if (IsTripodMode(o.solveMode)) {
            MakeTrackersFar(*this, o);
            if (ObjTrace* partner = Partner(*this, o)) MakeTrackersFar(*this, *partner);
            PatchGaps(o.objIndex);
        }
        // A constraint row that fails its set-up check is refused with its message; the rest solve on.
        RString refusals;
        if (!CheckAdvCnsSanity(o.objIndex, refusals)) CrankMessage("%s: %s", o.name.Text(), refusals.Text());
    }
    if (!CheckObjects()) return 0;
    // The camera paths must be in place before the next loop seeds objects that ride on those
    // cameras.
    LoadKnownCameraPaths(*this);
    for (auto& o : objects)
        if (RidesOnKnownCamera(*o)) PerformSeed(o->objIndex);
    // If either eye of a pair is independent, both become so. This has to precede the building of
    // stages, as RunStage later reads the flag from a stage's first member.
    for (auto& o : objects)
        if (ObjTrace* partner = Partner(*this, *o); partner && partner->independent) o->independent = 1;

    std::vector<SolveStage> stages;
    const bool ordered = BuildSolveStages(*this, stages);
    if (ordered) {
        const int n = static_cast<int>(stages.size());
        for (int u = 0; u < n; ++u) {
            if (n > 1) CrankMessage("Performing stage %d: %s", u + 1, StageText(stages[u]).c_str());
            if (!RunStage(stages[u])) break;
            // The message appears only if stages remain: of three stages, a stop in the second (u
            // = 1) prints it, a stop in the third does not.
            if (*cancelFlag && u + 1 < n) {
                CrankMessage("*** Won't process any additional stages.");
                break;
            }
        }
        if (*cancelFlag == 2) CrankMessage("*** Solving has been stopped early per your request.");
        // The write-back also runs after a stopped or failed stage, so whatever was reached still
        // gets back to the scene. Old solved marks are cleared before the new results are loaded.
        phase->ClearAllSolved(2);
        BackLoadAll();
        WriteLensResults();
        PostSolve();
        // A stopped solve is not judged; a failed one is, to say what it left unsolved.
        if (*cancelFlag != 2 && !CheckSolveOutcome(*this)) *cancelFlag = 1;
    } else {
        CrankMessage("*** There's a loop in the Indirectly objects, must stop.");
        // A solve that refused to run is a failure.
        if (*cancelFlag == 0) *cancelFlag = 1;
    }

    // SendMessage returns once the window has handled the refresh, so the notify time is taken
    // after that work. Without a main window this is skipped.
    if (HWND window = phase->owner->mainWindow) {
        SendMessage(window, kRefreshMessage, 0, 0);
        phase->owner->lastNotifyCount = SolverClock();
        SendMessage(nullptr, kProgressMessage, 100, 0);
    }
    // The result is read before the flag is cleared; the clearing lets the next solve start
    // without an old stop.
    const int result = *cancelFlag == 0 ? 1 : 0;
    *cancelFlag = 0;
    return result;
}
