// The first solution of each object by its solve mode, and the lens and lock adjustments every
// seeded object gets.

#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/PoseAngles.h"

namespace {

constexpr int kObjectJiggleField = 130;

}  // namespace

// 1 when this eye governs its stereo pair, -1 when it does not, 0 when the object has no usable
// pairing. The eye of stereo mode 1 reads its own lens and the eye of mode 2 reads its partner's:
// with dominance 2 on that lens the first gets 1 and the second -1, with 3 the other way round.
int Crank::IsDominant(int obj) {
    const ObjTrace& o = *objects[obj];
    if (o.stereoMode == 1) return o.lens && (o.lens->dominance == 0 || o.lens->dominance == 2) ? 1 : -1;
    if (o.stereoMode != 2 || o.otherStereo < 0 || o.otherStereo >= nObjects) return 0;
    const LensTrace* partnerLens = objects[o.otherStereo]->lens;
    return partnerLens && (partnerLens->dominance == 1 || partnerLens->dominance == 3) ? 1 : -1;
}

int Crank::StopSeed() {
    // A flag that is already nonzero keeps its value.
    if (*cancelFlag == 0) *cancelFlag = 1;
    return 0;
}

int Crank::PreAlignSeed(int obj, int kind) {
    ToEstimateFormat(obj, -1);
    const int ok = PreAlign(obj, kind);
    // Converts back even when PreAlign failed, so the object does not stay in the estimate format.
    ToSolvingFormat(obj, -1);
    return ok;
}

int Crank::PerformSeed(int obj) {
    ObjTrace& o = *objects[obj];
    if (o.seeded) return 1;
    // Marked before the mode runs, so a later call returns at once while the mark stands. A
    // refined pair marks the partner too.
    o.seeded = 1;
    const int partner = o.otherStereo >= 0 && o.otherStereo < nObjects ? o.otherStereo : -1;
    switch (o.solveMode) {
        case kSolveAuto:
            return AutoStart(obj) && SettleAutoSeed(obj) ? 1 : 0;
        case kSolveRefine:
            // This eye's presolved path is loaded when its partner of stereo mode 1 is seeded.
            if (o.stereoMode == 2) return 1;
            UsePresolved(obj);
            if (o.stereoMode == 1 && partner >= 0) {
                UsePresolved(partner);
                objects[partner]->seeded = 1;
            }
            if (!wantConstraints) return 1;
            // PreAlignSeed converts obj alone, so the partner's format is changed around the call
            // here.
            if (o.stereoMode == 1 && partner >= 0) ToEstimateFormat(partner, -1);
            if (!PreAlignSeed(obj, 0)) return 0;
            if (o.stereoMode == 1 && partner >= 0) ToSolvingFormat(partner, -1);
            return 1;
        case kSolveTripod:
            if (o.kind != kKindCamera) return StopSeed();
            if (!TripodStart(obj)) return 0;
            if (wantConstraints && !PreAlign(obj, 1)) return 0;
            ToSolvingFormat(obj, -1);
            return 1;
        case kSolveRefTripod: {
            if (o.kind != kKindCamera) return StopSeed();
            int solved = 0;
            for (const auto& p : o.points) solved += phase->GetTrackerIsSolved(p->tracker) != 0;
            if (solved < 2) {
                CrankMessage("%s: Refine Tripod, but scene has not been solved in tripod yet.", o.name.Text());
                return StopSeed();
            }
            UsePresolved(obj);
            return wantConstraints ? PreAlignSeed(obj, 1) : 1;
        }
        case kSolveSeedPoints:
            return SeedPointsStart(obj);
        case kSolveSeedPath:
            SeedPathStart(obj);
            return 1;
        case kSolveStereo: {
            if (o.stereoMode != 1) return 1;
            if (!DualStart(obj)) return 0;
            if (wantConstraints) {
                if (!PreAlign(obj, 0)) return 0;
            } else if (o.kind == kKindCamera) {
                // Without constraints one eye sets the scale: obj when it is dominant or has no
                // partner, otherwise the partner.
                const int governing = IsDominant(obj) == 1 || partner < 0 ? obj : partner;
                if (!objects[governing]->NormalizeObjectScale()) return 0;
            }
            ToSolvingFormat(obj, -1);
            if (partner >= 0) ToSolvingFormat(partner, -1);
            return 1;
        }
        default:
            return 1;
    }
}

int Crank::SettleAutoSeed(int obj) {
    ObjTrace& o = *objects[obj];
    if (wantConstraints ? !PreAlign(obj, 0) : !o.NormalizeObjectScale()) return 0;
    // The jiggle follows the alignment or scaling, so its amount applies to points already at
    // their settled scale.
    o.JigglePoints(phase->owner->GetD(3, obj, kObjectJiggleField));
    ToSolvingFormat(obj, -1);
    return 1;
}

int Crank::PerformFullSeed(int obj) {
    // A partner already marked by its pair passes here with 1 and still gets its own lens and lock
    // adjustments.
    if (!PerformSeed(obj)) return 0;
    SettleFullSeed(obj);
    return 1;
}

void Crank::SettleFullSeed(int obj) {
    ObjTrace& o = *objects[obj];
    LensTrace* lens = o.lens;
    // Zoom and Known lenses keep their focal values frame by frame; the count test keeps
    // AverageFocal from running with no active focal.
    if (lens && (lens->lensMode == kLensFixed || lens->lensMode == kLensGuess) && lens->nFocalActive > 0)
        lens->AverageFocal();
    // Path locks take precedence over the roll lock. With constraints off, lock bits alone do not
    // stop the roll from being levelled below.
    if (!o.lockBits.empty() && wantConstraints) {
        o.EnforceObjLocks(-1);
    } else if (o.rollLocked) {
        for (int k = 0; k < o.nFrames; ++k) {
            if (!o.frameActive[k]) continue;
            Vector angles;
            TPRfromR(angles, o.rot[k], o.kind);
            // The rotation goes to angles and back with the same object kind, so just the third
            // angle changes.
            angles.z = 0;
            RfromTPR(o.rot[k], angles, o.kind);
        }
    }
}
