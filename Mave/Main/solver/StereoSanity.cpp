// The set-up check of one eye of a stereo pair: matching solve modes, far trackers of tripod pairs and
// the crosslinks a secondary eye needs.

#include "Mave/Main/solver/Crank.h"

namespace {

// The x, y and z bits together, 1 + 2 + 4; a tracker with any of them missing does not count as
// locked.
constexpr int kAllPositionAxes = 7;

// Tallies of one eye's trackers: far and near split the whole list between them, while crosslinks
// and locked are independent counts over the same list.
struct EyeCounts {
    int far = 0, near = 0, crosslinks = 0, locked = 0;
};

EyeCounts CountTrackers(const ObjTrace& o, int partner) {
    EyeCounts n;
    for (const auto& p : o.points) {
        // Inactive trackers are included here and in crosslinks; only locked requires the tracker
        // to be active.
        ++(p->wantFar ? n.far : n.near);
        if (p->linkObj == partner) ++n.crosslinks;
        if (p->active && (p->axisLock & kAllPositionAxes) == kAllPositionAxes) ++n.locked;
    }
    return n;
}

// The first frame whose keyed interocular distance puts both eyes at one place, or -1.
int CoincidentKeyedFrame(const LensTrace& L) {
    const std::vector<double>& distance = L.chanValue[0];
    // The negated comparison catches zero, negative and NaN distances alike.
    for (int k = 0; k < static_cast<int>(distance.size()); ++k)
        if (L.DistanceKeyedAt(k) && !(distance[k] > 0)) return k;
    return -1;
}

}  // namespace

// Returns 1 when the eye may be solved and 0 when it is refused or has no valid partner. Most
// failures only clear result and carry on, so one call can report several problems.
int Crank::CheckStereoSanity(int obj) {
    if (obj < 0 || obj >= nObjects) return 0;
    const ObjTrace& o = *objects[obj];
    const int partner = o.otherStereo;
    if (partner < 0 || partner >= nObjects) return 0;
    const ObjTrace& p = *objects[partner];
    const char* name = o.name.Text();
    int result = 1;

    switch (o.solveMode) {
        // A refine mismatch is only a warning and leaves result at 1, whereas the stereo and mocap
        // mismatches below refuse the solve.
        case kSolveRefine:
            if (p.solveMode != kSolveRefine)
                CrankMessage("%s: both cameras should be in refine mode, problems likely", name);
            break;
        case kSolveRefTripod:
            if (p.solveMode != kSolveRefTripod)
                CrankMessage("%s: both cameras should be in refine tripod mode, problems likely", name);
            break;
        // An eye in either of these modes passes at once, so none of the tracker or crosslink
        // checks apply to it.
        case kSolveDisabled:
        case kSolveRazA:
            return 1;
        case kSolveStereo:
            if (p.solveMode != kSolveStereo) {
                CrankMessage("%s: both cameras must be in stereo mode, or none", name);
                result = 0;
            }
            break;
        case kSolveMocap:
            if (p.solveMode != kSolveMocap) {
                CrankMessage("%s: both cameras must be in INDIVIDUAL mode, or none", name);
                result = 0;
            }
            break;
        default:
            break;
    }

    // Only the eye with stereoMode 1 is tested, so a bad keyed distance is reported once per pair,
    // from the side whose lens holds the rig channels.
    const int coincident = o.lens && o.stereoMode == 1 ? CoincidentKeyedFrame(*o.lens) : -1;
    if (coincident >= 0) {
        CrankMessage("%s: Keyed interocular distance %g at frame %d cannot separate the eyes, refused", name,
                     o.lens->chanValue[0][coincident], o.lens->frames[coincident]);
        result = 0;
    }

    const EyeCounts n = CountTrackers(o, partner);
    // A tripod pair needs at least one tracker and all of them far; a pair that is not a tripod
    // needs at least one near tracker if it has any. So 5 far and 1 near pass without a tripod but
    // are refused with one.
    if (n.far == 0 && n.near == 0 && o.isTripod) {
        CrankMessage("%s: Add FAR trackers for all-far stereo tripod mode (none present)", name);
        result = 0;
    } else if (n.near > 0 && o.isTripod) {
        CrankMessage("%s: Change all trackers to FAR for all-far stereo tripod mode", name);
        result = 0;
    } else if (n.near == 0 && n.far > 0 && !o.isTripod) {
        CrankMessage("%s: camera should be in a tripod or tripod-refine mode", name);
        result = 0;
    }

    // A moving object whose camera is disabled can still change the lens they share, so this case
    // warns but does not refuse.
    const ObjTrace* camera = o.lens ? o.lens->camTrace : nullptr;
    if (o.kind != kKindCamera && o.solveMode != kSolveDisabled && camera &&
        camera->solveMode == kSolveDisabled && o.lens->lensMode != kLensKnown) {
        CrankMessage("%s: Warning--- %s is disabled and its lens mode is not Known... ", name,
                     camera->name.Text());
        CrankMessage("%s: ... This may cause the field of view to no longer match its original camera solve.",
                     name);
    }

    // The dominant eye is judged here and returns, so the crosslink requirement at the end applies
    // to the secondary eye only.
    if (IsDominant(obj) == 1) {
        if (o.solveMode == kSolveIndirectly) {
            CrankMessage("%s: dominant camera/object should NOT be in Indirect mode", name);
            result = 0;
        }
        if (n.crosslinks > 0) {
            CrankMessage("%s: remove the crosslinks on dominant-camera trackers", name);
            result = 0;
        }
        // An indirect eye with crosslinks whose partner is not indirect looks like a secondary
        // eye, hence the hint about dominance.
        if (o.solveMode == kSolveIndirectly && n.crosslinks > 0 && p.solveMode != kSolveIndirectly)
            CrankMessage("%s: should you change the dominance setting?", name);
        return result;
    }

    if (o.solveMode == kSolveAuto || o.solveMode == kSolveTripod || o.solveMode == kSolveSeedPoints ||
        o.solveMode == kSolveSeedPath) {
        CrankMessage("%s: secondary camera/object should be in an Indirect mode", name);
        result = 0;
    }
    // A tripod eye needs two ties and other eyes three, counting crosslinks and fully locked
    // trackers together: 2 crosslinks and 1 locked tracker satisfy the need of 3. Mocap mode needs
    // none.
    const int need = o.solveMode == kSolveMocap ? 0 : o.isTripod ? 2 : 3;
    if (n.crosslinks + n.locked < need) {
        CrankMessage("%s: must add crosslinks to trackers on the dominant camera!", name);
        return 0;
    }
    return result;
}
