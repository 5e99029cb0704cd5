// Growth's frame step: new frames of each object, along time from its solved run or, for a survey
// shot, the best-seen still next to the solved still it shares most with.

#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/GrowThresholds.h"
#include "Mave/Main/solver/Phase.h"

namespace {

bool HasHolds(const ObjTrace& o) { return !o.holdFrame.empty(); }

// An object without a hold list reads as 0 at every frame, and k is not looked at.
int Hold(const ObjTrace& o, int k) { return HasHolds(o) && o.holdFrame[k] ? 1 : 0; }

// Active trackers with a non-zero (or NaN) weight at frame k; only non-far ones unless allTrackers.
int TrackersAt(const ObjTrace& o, int k, bool allTrackers) {
    int n = 0;
    for (const auto& p : o.points) n += p->active && p->Weight(k) != 0 && (allTrackers || !p->wantFar);
    return n;
}

// The active frame sharing most trackers with candidate, ties to the smaller image distance; -1 none.
int SurveyNeighbour(const ObjTrace& o, int candidate, bool allTrackers) {
    int best = -1;
    // Starting below zero lets an active frame that shares no trackers still be chosen, so -1
    // comes back only when no frame is active.
    int bestShared = -1;
    double bestDistance = 1e10;
    const double aspect2 = o.lens->aspect * o.lens->aspect;
    for (int k = 0; k < o.nFrames; ++k) {
        if (!o.frameActive[k]) continue;
        int shared = 0;
        double distance = 0;
        for (const auto& p : o.points) {
            if (!p->active || p->Weight(k) == 0 || p->Weight(candidate) == 0 || (!allTrackers && p->wantFar)) continue;
            ++shared;
            const double du = p->U(k) - p->U(candidate);
            const double dv = p->V(k) - p->V(candidate);
            // The distance is a plain sum, not an average. That is fair because it only decides
            // between frames sharing the same number of trackers.
            distance += aspect2 * du * du + dv * dv;
        }
        if (shared > bestShared || (shared == bestShared && distance < bestDistance)) {
            best = k;
            bestShared = shared;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

// Tries the unsolved stills that tie for the highest tracker count, leaving poorer ones to later
// passes. With a threshold of 6, counts of 8, 12, 12, 9 leave just the two 12s as candidates.
int Crank::GrowSurvey(int obj, int level, int lensSolved) {
    ObjTrace& o = *objects[obj];
    const bool tripod = o.isTripod != 0;
    const int threshold = tripod ? tri_extreme[level] : extreme_pnts[level];
    std::vector<int> candidates;
    int bestCount = 0;
    for (int k = 0; k < o.nFrames; ++k) {
        if (o.frameActive[k]) continue;
        const int count = TrackersAt(o, k, tripod);
        if (count < threshold || count < bestCount) continue;
        if (count > bestCount) candidates.clear();
        bestCount = count;
        candidates.push_back(k);
    }
    int added = 0;
    for (int candidate : candidates) {
        if (!EstimObj(obj, candidate, SurveyNeighbour(o, candidate, tripod), lensSolved)) continue;
        o.newFrames.push_back(o.frames[candidate]);
        ++added;
    }
    return added;
}

// Walks from one end of the solved run in steps of +1 or -1. The budget is passed by reference, so
// what the forward walk uses is gone for the backward one.
int Crank::GrowThisWay(int obj, int from, int step, int level, int lensSolved, int flip, int& budget) {
    ObjTrace& o = *objects[obj];
    // Section 1 uses the tripod thresholds and counts far trackers too. With holds, the section is
    // that of the starting frame, or the opposite one when flip is set; a from of -1 reads frame
    // 0.
    int section = 0;
    if (o.isTripod)
        section = 1;
    else if (HasHolds(o))
        section = Hold(o, from > 0 ? from : 0) ^ (flip ? 1 : 0);
    const int threshold = section ? tri_extreme[level] : extreme_pnts[level];
    const ObjTrace* camera = o.kind == kKindObjInWorld && o.lens ? o.lens->camTrace : nullptr;
    int added = 0;
    int last = from;
    for (int f = from + step; f >= 0 && f < o.nFrames && budget > 0; f += step) {
        // Frames already active cost no budget and become the reference for the next estimate.
        if (o.frameActive[f]) {
            last = f;
            continue;
        }
        // Growth ends at the border of a hold section, because the threshold was picked for this
        // section alone.
        if (HasHolds(o) && Hold(o, f) != section) break;
        // An object in the world does not grow past the frames its solved camera covers.
        if (camera && camera->isSolved && !camera->frameActive[f]) break;
        const bool enough = TrackersAt(o, f, section == 1) >= threshold;
        if (enough && EstimObj(obj, f, last, lensSolved)) {
            o.newFrames.push_back(o.frames[f]);
            ++added;
            --budget;
            last = f;
        } else if (level == 0) {
            // At level 0 the first frame that fails ends the walk, which keeps growth contiguous.
            // Relaxed levels step over it and try further on, still estimating from the last
            // active frame.
            break;
        }
    }
    return added;
}

int Crank::GrowAlongTime(int obj, int level, int lensSolved) {
    ObjTrace& o = *objects[obj];
    const bool loose = o.isTripod || HasHolds(o);
    const int threshold = loose ? tri_extreme[level] : extreme_pnts[level];
    int active = 0;
    for (const auto& p : o.points) active += p->active && (loose || !p->wantFar);
    if (o.nPoints < threshold || active < threshold) return 0;
    // No frames are added until the present needs match those Grow recorded for the full solution.
    if (MustNail(obj, -2, -1, nullptr) != o.fullNeeds) return 0;

    // The run begins at the first active frame that also has an active focal length, then widens
    // over neighbouring active frames. If there is none, both ends stay -1: the forward walk
    // starts at frame 0 and the backward walk does nothing.
    int start = -1;
    int end = -1;
    for (int k = 0; k < o.nFrames && start < 0; ++k)
        if (o.frameActive[k] && o.lens->focalActive[k]) start = end = k;
    if (start >= 0) {
        while (end + 1 < o.nFrames && o.frameActive[end + 1]) ++end;
        while (start > 0 && o.frameActive[start - 1]) --start;
    }
    // flip is set when the run already fills its hold section, so that growth may cross into the
    // next. With holds 0, 0, 1, 1 and frames 0 to 1 solved, flip is 1, the walk looks for section
    // 1, and frame 2 qualifies.
    int flip = 0;
    if (HasHolds(o) && start >= 0) {
        const bool startsSection = start == 0 || Hold(o, start) != Hold(o, start - 1);
        const bool changesBefore = start > 0 && Hold(o, start) != Hold(o, start - 1);
        const bool endsSection = end + 1 < o.nFrames && Hold(o, end + 1) != Hold(o, end);
        flip = startsSection && ((end == o.nFrames - 1 && changesBefore) || endsSection);
    }

    int budget = phase->owner->GetI(3, obj, growf::kMaxFramesPerPass);
    bool forward = true;
    // The sign of extraFrames picks the direction and its size can raise the budget but not lower
    // it. With a limit of 10, -30 allows 30 frames, all backward. It is cleared, so it applies
    // once.
    if (o.extraFrames != 0) {
        forward = o.extraFrames > 0;
        const int extra = forward ? o.extraFrames : -o.extraFrames;
        if (extra > budget) budget = extra;
        o.extraFrames = 0;
    }
    const int added = forward ? GrowThisWay(obj, end, +1, level, lensSolved, flip, budget) : 0;
    // flip is passed on only if the forward walk added nothing, so one pass crosses a section
    // border in one direction at most.
    return added + GrowThisWay(obj, start, -1, level, lensSolved, added > 0 ? 0 : flip, budget);
}

int Crank::GrowFrameStep(int level) {
    int total = 0;
    for (auto& object : objects) {
        ObjTrace& o = *object;
        if (o.isPassive || !o.lens) continue;
        o.newFrames.clear();
        o.newFrames.reserve(1000);
        const int lensSolved = o.lens->nFocalActive != 0;
        // Taken before growth, so the fuzz chosen below depends on how much was solved beforehand:
        // fewer than two frames uses the first-time values, more uses the rest value.
        const int activeBefore = o.nActiveFrames;
        const int added = o.lens->isSurvey ? GrowSurvey(o.objIndex, level, lensSolved)
                                           : GrowAlongTime(o.objIndex, level, lensSolved);
        if (added == 0) continue;
        total += added;
        const QvoI& scene = *phase->owner;
        if (o.isTripod)
            o.JiggleRotate(scene.GetD(3, o.objIndex, activeBefore < 2 ? growf::kTripodFirstFuzz : growf::kRestPathFuzz));
        else
            o.JigglePath(scene.GetD(3, o.objIndex, activeBefore < 2 ? growf::kFirstPathFuzz : growf::kRestPathFuzz));
        // These two lens modes have their focal length averaged after new frames join, before the
        // bundle in Grow.
        if (o.lens->lensMode == kLensFixed || o.lens->lensMode == kLensGuess) o.lens->AverageFocal();
    }
    return total;
}
