// Growth's tracker sweeps: inactive trackers seen on enough solved frames are triangulated, object by
// object up to each object's per-sweep limit, with a bundle after each sweep that added any.

#include <algorithm>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/GrowThresholds.h"
#include "Mave/Main/solver/Phase.h"

namespace {

// Solved frames on which the tracker can be triangulated.
int UsableFrames(const ObjTrace& o, const PtTrace& p) {
    // A near tracker gets no parallax from a hold, where the object keeps one position, so hold
    // frames don't count for it. Far trackers and tripod objects do count them.
    const bool skipHolds = !p.wantFar && !o.holdFrame.empty() && !o.isTripod;
    int n = 0;
    for (int k = 0; k < o.nFrames; ++k) {
        if (!o.frameActive[k] || p.Weight(k) == 0) continue;
        // An empty frozenFrame means that no frame is frozen, so it is tested before being
        // indexed.
        if (!o.frozenFrame.empty() && o.frozenFrame[k]) continue;
        if (skipHolds && o.holdFrame[k]) continue;
        ++n;
    }
    return n;
}

// Frames on which both trackers of a stereo pair can be triangulated together.
int PairFrames(const ObjTrace& oa, const PtTrace& a, const ObjTrace& ob, const PtTrace& b) {
    // The two objects may differ in length, so only frames that both have are compared.
    const int frames = std::min(oa.nFrames, ob.nFrames);
    int n = 0;
    for (int k = 0; k < frames; ++k) {
        if (!oa.frameActive[k] || !ob.frameActive[k] || a.Weight(k) == 0 || b.Weight(k) == 0) continue;
        if (!oa.frozenFrame.empty() && oa.frozenFrame[k]) continue;
        if (!ob.frozenFrame.empty() && ob.frozenFrame[k]) continue;
        ++n;
    }
    return n;
}

}  // namespace

// Returns how many trackers or pairs were added. stoppedOnLimit is set on reaching the limit and
// never cleared here, so the caller must reset it before each sweep.
int Crank::SweepObjectTrackers(int obj, int level, bool& stoppedOnLimit) {
    ObjTrace& o = *objects[obj];
    const int limit = phase->owner->GetI(3, obj, growf::kMaxPointsPerPass);
    const bool pairing = o.solveMode == kSolveStereo || (o.stereoMode != 0 && o.solveMode == kSolveRefine);
    const bool skipLinked = wantConstraints || o.solveMode == kSolveIndirectly;
    EstimPntCache cache;
    int added = 0;
    for (int t = 0; t < o.nPoints; ++t) {
        const PtTrace& p = *o.points[t];
        if (p.active) continue;
        const bool linkedElsewhere = p.linkObj >= 0 && p.linkObj != obj;
        // While pairing, a tracker that others link to is passed over here; the linking tracker's
        // turn puts it on newPoints, and taking it here too could list it twice.
        if (pairing && p.nLinkedFrom != 0) continue;
        int ok = 0;
        if (pairing && linkedElsewhere) {
            ObjTrace* other = p.linkTrace && p.linkObj < static_cast<int>(objects.size())
                                  ? objects[p.linkObj].get()
                                  : nullptr;
            // The pair is judged by its shared frames: at level 1 it needs 6, however many each
            // tracker has alone.
            if (!other || PairFrames(o, p, *other, *p.linkTrace) < extreme_frms[level]) continue;
            ok = EstimStereoPnt(obj, o.points[t].get(), p.linkObj, p.linkTrace, &cache);
            // The partner goes on its own object's list, yet the pair counts once towards added
            // and the limit.
            if (ok) other->newPoints.push_back(p.linkTrace);
        } else {
            if (linkedElsewhere && skipLinked) continue;
            // At level 1 a far tracker needs 3 usable frames and a near one 6.
            const int needed = p.wantFar ? tri_extreme_frms[level] : extreme_frms[level];
            if (UsableFrames(o, p) < needed) continue;
            ok = o.lens->is360VR ? EstimVRPnt(obj, t, &cache) : EstimPnt(obj, t, &cache);
        }
        if (!ok) continue;
        o.newPoints.push_back(o.points[t].get());
        // The count is compared after adding, so a limit of 0 or less never matches and the sweep
        // runs through all trackers.
        if (++added == limit) {
            stoppedOnLimit = true;
            break;
        }
    }
    if (added == 0) return 0;
    const double fuzz = phase->owner->GetD(3, obj, growf::kPointPathFuzz);
    if (fuzz != 0) {
        // A tripod object has its rotations fuzzed, since JigglePath does nothing for it.
        if (o.isTripod)
            o.JiggleRotate(fuzz);
        else
            o.JigglePath(fuzz);
    }
    return added;
}

// Returns the total added, or -1 on cancel or a failed bundle. It sweeps again only after a limit
// was hit: with one object, a limit of 20 and 50 trackers that all succeed, the sweeps add 20, 20
// and 10.
int Crank::GrowTrackers(int level) {
    int total = 0;
    for (;;) {
        int added = 0;
        bool stoppedOnLimit = false;
        // All lists are emptied first: a stereo pair adds its second tracker to the partner's list.
        for (auto& object : objects) {
            object->newPoints.clear();
            object->newPoints.reserve(1000);
        }
        for (auto& object : objects) {
            ObjTrace& o = *object;
            // Once one object reaches its limit, the later ones wait for the next sweep, after the
            // bundle. At level 0 an object with 4 frames is passed over, as it needs 5.
            if (stoppedOnLimit || o.isPassive || !o.lens || o.nFrames < tri_extreme_frms[level]) continue;
            added += SweepObjectTrackers(o.objIndex, level, stoppedOnLimit);
        }
        // Tested before the empty-sweep return, so a cancelled sweep that added nothing isn't
        // reported as finished.
        if (*cancelFlag) return -1;
        if (added == 0) return total;
        total += added;
        CrankMessage("Adding %d trackers", added);
        if (!Bundle() || *cancelFlag) return -1;
        if (!stoppedOnLimit) return total;
    }
}
