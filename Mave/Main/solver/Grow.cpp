// Solve growth: frames, trackers and links join the seeded solution pass by pass, each addition
// followed by a bundle adjustment, with thresholds relaxed over three levels when a pass adds nothing.

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/GrowThresholds.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SolverRate.h"

namespace {

// The three low bits of axisLock; a point with all three set counts as fixed.
constexpr int kAllAxes = 7;
constexpr int kRelaxationLevels = 3;
constexpr int kFinalRefines = 3;

bool IsRefine(const ObjTrace& o) { return o.solveMode == kSolveRefine || o.solveMode == kSolveRefTripod; }

}  // namespace

// Prepares refined objects for growth and tells Grow whether there is an earlier solution to
// bundle before anything is added.
bool Crank::FuzzRefinedObjects() {
    bool previous = false;
    for (auto& object : objects) {
        ObjTrace& o = *object;
        if (o.isPassive) continue;
        int activePoints = 0;
        int fixedPoints = 0;
        for (const auto& p : o.points) {
            activePoints += p->active;
            fixedPoints += p->active && (p->axisLock & kAllAxes) == kAllAxes;
        }
        if (IsRefine(o) && !o.refineFuzzed) {
            const int need = o.isTripod ? 2 : 4;
            // Too few fixed points call for a second active frame. A non-tripod object with three
            // fully locked active points needs two frames; with four, one is enough.
            const int framesNeeded = fixedPoints < need ? 2 : 1;
            if (o.nActiveFrames >= framesNeeded && activePoints >= need) {
                const double fuzz = phase->owner->GetD(3, o.objIndex, growf::kRefineFuzz);
                if (fuzz != 0) {
                    if (o.isTripod)
                        o.JiggleRotate(fuzz);
                    else
                        o.JigglePath(fuzz);
                    o.JigglePoints(fuzz);
                }
                // Set even when the fuzz is zero, so an object passes through here once and later
                // calls leave it alone.
                o.refineFuzzed = 1;
                previous = true;
            }
        }
        if (o.solveMode == kSolveSeedPoints && o.nFrames == 1 && activePoints >= 4) previous = true;
    }
    return previous;
}

int Crank::ActivateLinks() {
    int count = 0;
    for (auto& object : objects) {
        ObjTrace& o = *object;
        // With constraints off, links are followed only for objects solved indirectly.
        if (o.isPassive || (!wantConstraints && o.solveMode != kSolveIndirectly)) continue;
        for (auto& p : o.points) {
            // A link waits until its target is active, then takes over the target's position.
            // Chains that cannot resolve at once are completed in later passes, since any
            // activation makes Grow go round again.
            if (p->active || p->linkObj < 0 || p->linkObj == o.objIndex || !p->linkTrace ||
                !p->linkTrace->active)
                continue;
            p->active = 1;
            p->cur = p->linkTrace->cur;
            ++count;
        }
    }
    return count;
}

// Returns 1 only after the final refine passes; a cancel, a failed Bundle or a negative count from
// GrowTrackers gives 0.
int Crank::Grow() {
    const bool previous = FuzzRefinedObjects();
    if (const int activated = GrowMoreAdvConstraints(1)) CrankMessage("Activated %d constraints", activated);
    growthStart = SolverClock();
    if (previous) {
        CrankMessage("Re-establishing previous solution");
        if (!Bundle() || *cancelFlag) return 0;
    }
    // Recorded before the loop because GrowAlongTime adds frames only while the object's current
    // needs equal this value.
    for (auto& o : objects)
        if (!o->isPassive) o->fullNeeds = MustNail(o->objIndex, -1, -1, nullptr);

    for (int level = 0; level < kRelaxationLevels;) {
        const int frames = GrowFrameStep(level);
        if (*cancelFlag) return 0;
        if (frames > 0) {
            StereoScaleFix();
            CrankMessage("Adding %d frames: %s", frames, FrameListText().c_str());
            if (!Bundle()) return 0;
        }
        if (*cancelFlag) return 0;
        // Automatic objects in glitch mode 1 drop their hard-wiring after the first frame step,
        // and clearing the mode keeps this from repeating.
        for (auto& o : objects) {
            if (o->glitchMode != 1 || o->solveMode != kSolveAuto) continue;
            o->ClearHardwired();
            o->glitchMode = 0;
        }
        for (auto& o : objects)
            if (!o->isPassive && o->kind != kKindObjInWorld) CheckWorldScale(o->objIndex);
        const int trackers = GrowTrackers(level);
        if (trackers < 0) return 0;
        const int links = ActivateLinks();
        if (links > 0) {
            CrankMessage("Activated %d links", links);
            if (*cancelFlag || !Bundle() || *cancelFlag) return 0;
        }
        const int activated = GrowMoreAdvConstraints(0);
        if (activated > 0) {
            CrankMessage("Activated %d constraints", activated);
            if (*cancelFlag || !Bundle() || *cancelFlag) return 0;
        }
        // Any addition returns to the strictest level. Two trackers added at level 1 lead back to
        // 0; three empty passes at 0, 1 and 2 end the loop.
        level = frames + trackers + links + activated > 0 ? 0 : level + 1;
    }

    CrankMessage("Final refine passes:");
    int refines = 0;
    while (refines < kFinalRefines) {
        if (*cancelFlag) return 0;
        const int runawaysBefore = runawayRounds;
        if (!Bundle()) return 0;
        ++refines;
        // Another refine pass is made only if this Bundle changed runawayRounds, up to three in
        // all.
        if (runawayRounds == runawaysBefore) break;
    }
    CrankMessage("Completed %d refine passes", refines);
    polishCache.Clear();
    return 1;
}
