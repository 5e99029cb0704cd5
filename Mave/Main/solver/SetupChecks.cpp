// Set-up checks of a solve: what each object's constraints, links, locks, stereo pairing and lens
// settings allow, before anything is seeded.

#include <algorithm>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SettingChecks.h"

namespace {

// Bits of csNeeds, set while that freedom still lacks a constraint: 5 means that origin and scale
// are free, 0 that nothing is.
constexpr int kOriginFree = 4, kOrientationFree = 2, kScaleFree = 1;
// The six low lock bits, which leave out the field-of-view bit 0x40.
constexpr int kAxisBits = 0x3f;
constexpr int kAllPositionAxes = 7;
constexpr int kAngleFactor = 5;

bool IsRefineMode(int mode) { return mode == kSolveRefine || mode == kSolveRefTripod; }
bool IsTripodMode(int mode) { return mode == kSolveTripod || mode == kSolveRefTripod; }
// Relies on the fisheye types being consecutive enumerators.
bool IsFisheye(int type) { return type >= kLensFisheyeStereographic && type <= kLensFisheyeOrthographic; }

// The soft lock bits over the object's frames, 0x40 added for a field-of-view soft lock of its lens.
int SoftLockBits(const ObjTrace& o) {
    int bits = 0;
    // A lock is soft when its bit is set in lockBits but not in hardLockBits: 0x07 with hard bits
    // 0x03 leaves 0x04. The bits of all frames are merged, so one soft frame is enough to report.
    for (size_t k = 0; k < o.lockBits.size() && k < o.hardLockBits.size(); ++k)
        bits |= o.lockBits[k] & ~o.hardLockBits[k];
    const LensTrace* lens = o.lens;
    for (size_t k = 0; lens && k < lens->fovLockData.size() && k < lens->fovLockWeight.size(); ++k)
        if (lens->fovLockData[k] != 0 && lens->fovLockWeight[k] != 0) bits |= kLockFov;
    return bits;
}

int OriginLocksAtZero(const ObjTrace& o) {
    // Counts trackers locked on all three axes to exactly (0, 0, 0) and not linked to another
    // object. A tracker locked on two axes, with bits 3, does not count.
    return static_cast<int>(std::count_if(o.points.begin(), o.points.end(), [](const auto& p) {
        return (p->axisLock & kAllPositionAxes) == kAllPositionAxes && p->linkObj < 0 && p->lockPos.x == 0 &&
               p->lockPos.y == 0 && p->lockPos.z == 0;
    }));
}

// 1 when the coefficient is solved rather than known (a missing coefficient counts as known).
bool IsCoefficientSolved(const LensTrace& lens, int which) {
    return which < static_cast<int>(lens.coeffs.size()) && lens.coeffs[which]->mode != kParmKnown;
}

// The lens checks of step 12; 1 when the lens settings are consistent.
int CheckLensModel(Crank& run, const ObjTrace& o) {
    const LensTrace& lens = *o.lens;
    const char* name = o.name.Text();
    const int type = lens.advLensType;
    if (type == kLensClassic) {
        // A value that will be solved counts as if it were already in conflict, because the solve
        // may make it nonzero or negative. An eccentricity of 0.1 that is solved therefore still
        // rules out a cubic term.
        const bool cubic = lens.solveClassic[1] || lens.model.cubic != 0;
        const bool negativeEccentricity = lens.solveClassic[4] || lens.model.eccentricity < 0;
        if (cubic && negativeEccentricity) {
            run.CrankMessage(
                "%s: Can't have cubic distortion with negative, or possibly negative, eccentricity!", name);
            run.CrankMessage("%s: Don't calculate cubic, and clear its value.", name);
            return 0;
        }
    } else if (IsFisheye(type)) {
        if (lens.lensMode != kLensKnown) {
            run.CrankMessage(
                "%s: fisheye lenses must have a KNOWN lens field of view, i.e., the largest field of view "
                "desired.",
                name);
            return 0;
        }
        // The other fisheye types may solve the angle factor, so the test names these two alone.
        if ((type == kLensFisheyeEquidistant || type == kLensFisheyeOrthographic) &&
            IsCoefficientSolved(lens, kAngleFactor)) {
            run.CrankMessage(
                "%s: Set the angle factor solving mode to known, it is unused for this lens type.", name);
            return 0;
        }
    } else if (type == kLensAnamorphic6 || type == kLensMerged6 || type == kLensStdAnamorphic6 ||
               type == kLensStdMerged6) {
        // The coefficient index depends on the family: 20 for the anamorphic types, 11 for the
        // merged ones. A lens with too few coefficients passes, as IsCoefficientSolved treats a
        // missing one as known.
        const int horizontalScale = type == kLensAnamorphic6 || type == kLensStdAnamorphic6 ? 20 : 11;
        if (IsCoefficientSolved(lens, horizontalScale) && lens.lensMode != kLensKnown) {
            run.CrankMessage(
                "%s: Only solve for horizontal scale after the field of view is known, they are redundant.",
                name);
            return 0;
        }
    }
    return 1;
}

// The checks of one object that is not passive; 1 when it may be solved.
int CheckObject(Crank& run, ObjTrace& o) {
    const int obj = o.objIndex;
    const char* name = o.name.Text();
    if (o.stereoMode == 1 && o.otherStereo >= 0 && o.otherStereo < run.nObjects) {
        // Both eyes are checked before either result is used, so the partner's check runs even
        // when this one fails. Starting from stereo mode 1 alone keeps a pair from being checked
        // again from its other eye.
        const int own = run.CheckStereoSanity(obj);
        const int partner = run.CheckStereoSanity(o.otherStereo);
        if (!own || !partner) return 0;
    }

    const int savedWant = run.wantConstraints;
    // The needs are worked out as if constraints were on, whatever the solve asked for. The saved
    // value must be put back before any return, or the rest of the run would see constraints
    // turned on.
    run.wantConstraints = 1;
    int partial = 0;
    o.csNeeds = run.MustNail(obj, -1, -1, &partial);
    run.wantConstraints = savedWant;

    // A solve refused for missing constraints says why.
    if (o.csNeeds != 0 && o.solveMode == kSolveSeedPoints && !run.phase->owner->ploughAhead) {
        run.CrankMessage(
            "%s is in Seed Point mode, but not fully constrained. Turn on Constrain, or add separate "
            "constraints.",
            name);
        return 0;
    }
    if (o.csNeeds != 0 && o.solveMode == kSolveIndirectly && !o.isTripod) {
        run.CrankMessage(
            "%s is not fully constrained, but is solved Indirectly. Add more tracker-to-tracker links.",
            name);
        return 0;
    }

    // Results of -2 and -3 are refusals; any other value, including one for no master, lets the
    // object through.
    const int master = run.LinkMaster(obj);
    if (master == -2) {
        run.CrankMessage(
            "%s: *** All tracker target links on an object must all go to only one other object.", name);
        return 0;
    }
    if (master == -3) {
        run.CrankMessage(
            "%s: *** Tracker target links on one object must go to an object that does not itself "
            "link to yet a third object.",
            name);
        return 0;
    }

    // From here to the field-of-view lock the messages are advice and do not refuse the solve.
    // With csNeeds 5 both the origin and the scale message appear, but a tripod is not asked for
    // an origin.
    if ((o.csNeeds & kOriginFree) && !o.isTripod)
        run.CrankMessage("%s: Please set up a position (origin) constraint. ", name);
    if (o.csNeeds & kOrientationFree) run.CrankMessage("%s: Please set up an orientation constraint. ", name);
    if (o.csNeeds & kScaleFree) run.CrankMessage("%s: Please set up a size (scale) constraint. ", name);
    // partial uses the same bit places as csNeeds, 4 for translation and 2 for rotation, and
    // starts at 0.
    if (partial & 4)
        run.CrankMessage("%s: *** some, but not all, of the translation axes are constrained, error likely.",
                         name);
    if (partial & 2)
        run.CrankMessage("%s: *** some, but not all, of the rotation axes are constrained, error likely.",
                         name);

    // Tests constraintsAsked rather than wantConstraints, which was overridden and restored above.
    if (SoftLockBits(o) != 0 && !run.constraintsAsked) {
        run.CrankMessage("%s: Soft locks present, but constraints are off,", name);
        run.CrankMessage("%s: Soft locks will be treated as hard", name);
    }

    const int locks = run.phase->GetSolverAxisLockStatus(obj);
    if ((locks & kLockFov) && o.lens->lensMode != kLensZoom)
        run.CrankMessage("%s: FOV/FL locks are ignored---camera does not zoom", name);

    const ObjTrace* camera = o.lens->camTrace;
    // An object with axis locks is refused while its camera is being solved too, unless it is
    // independent or both are refining. An object in Refine passes with its camera in Refine or
    // Refine Tripod, but an object in Auto does not. A camera that is its own camTrace is exempt,
    // and the mask keeps a field-of-view lock from counting.
    if ((locks & kAxisBits) && camera && camera != &o && camera->solveMode != kSolveDisabled &&
        !o.independent && !(o.solveMode == kSolveRefine && IsRefineMode(camera->solveMode))) {
        run.CrankMessage("%s: If an object has locks, its camera (%s) must have (1)", name,
                         camera->name.Text());
        run.CrankMessage("%s:   an existing preset or solved path, and be disabled, (2)", name);
        run.CrankMessage("%s:   or both must be in refine mode. (3)", name);
        return 0;
    }

    if (IsTripodMode(o.solveMode)) {
        const int origins = OriginLocksAtZero(o);
        // One origin lock is accepted on a tripod; two would put different trackers at the same
        // point.
        if (origins > 1) {
            run.CrankMessage("%s: There are %d origin locks on a tripod solve, which makes no sense.", name,
                             origins);
            run.CrankMessage("%s: You probably need to *remove* all of those constraints!", name);
            return 0;
        }
    }
    return CheckLensModel(run, o);
}

}  // namespace

int Crank::CheckObjects() {
    for (auto& o : objects) {
        // This skip is what lets the checks below use o->lens without testing it.
        if (o->isPassive || !o->lens) continue;
        // The settings are checked first, so CheckObject works with solve, lens and model types
        // already known to be in range. The first object that fails ends the loop, and later
        // objects are not examined.
        if (!CheckSolveSettings(*this, *o) || !CheckObject(*this, *o)) {
            // Raises the cancel flag as StopSeed does, keeping a nonzero value already there.
            if (*cancelFlag == 0) *cancelFlag = 1;
            return 0;
        }
    }
    return 1;
}
