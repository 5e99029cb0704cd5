// Crank::AutoFrameSelect and Crank::DetermineOtherFrame: the two start frames of a seed.

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/seeding/CrossPredictCache.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/SharedTrackers.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kThresholdNormal = 125;
constexpr int kThresholdTripod = 126;
constexpr int kThresholdVR = 127;
// With this value from MustNail for the object, DetermineOtherFrame leaves out the MustNail test
// of each pair.
constexpr int kAllFree = 7;

// The solver frame index of a frame number, -1 when it is not one of the object's frames.
int Ordinal(const ObjTrace& o, int frameNumber) {
    // The binary search needs frames in ascending order. With frames 10, 12, 15, number 12 gives 1
    // and 13 gives -1.
    const int* end = o.frames + o.nFrames;
    const int* at = std::lower_bound(o.frames, end, frameNumber);
    return at != end && *at == frameNumber ? static_cast<int>(at - o.frames) : -1;
}

// How badly one affine map of the image carries the trackers seen at frame c onto their positions at
// frame a: √(2·S/(r − 6)) over r rows; negative when the pair is passed over. k gets the shared count.
double AffineCrossPredict(const ObjTrace& o, int c, int a, CrossPredictCache& cache, int& k) {
    const double s = o.lens->aspect;
    k = SharedCount(o, c, a);
    const int rows = 2 * k;
    // Six unknowns need more than six rows, so at least four shared trackers; this also keeps rows
    // - 6 from being zero below. Three shared trackers give -4, and DetermineOtherFrame skips the
    // pair.
    if (rows <= 6) return -(k + 1);
    cache.design.Resize(rows, 6);
    cache.rhs.Resize(rows, 1);
    cache.solution.Resize(6, 1);
    // Each row sets just three of its six columns, and the buffers are reused from pair to pair,
    // so the rest must be cleared.
    std::fill(cache.design.data, cache.design.data + cache.design.size, 0.0);
    int r = 0;
    for (const auto& p : o.points) {
        const PtTrace& t = *p;
        if (!SeenAtBoth(t, c, a)) continue;
        double* row = cache.design.data + 6 * r;
        row[0] = t.U(c);
        row[1] = t.V(c);
        row[2] = 1;
        cache.rhs.data[r++] = t.U(a);
        row += 6;
        // The whole V equation is divided by the aspect: the map stays the same, but a V error
        // counts 1/s as much.
        row[3] = t.U(c) / s;
        row[4] = t.V(c) / s;
        row[5] = 1 / s;
        cache.rhs.data[r++] = t.V(a) / s;
    }
    if (cache.design.Axb(cache.solution, cache.rhs, -1e-6, nullptr) != 0) return -1;
    double sum = 0;
    for (int i = 0; i < rows; ++i) {
        double predicted = 0;
        for (int j = 0; j < 6; ++j) predicted += cache.design.data[6 * i + j] * cache.solution.data[j];
        const double e = cache.rhs.data[i] - predicted;
        sum += e * e;
    }
    // Five shared trackers give 10 rows; a squared error sum of 0.0002 then gives √(0.0004 / 4) =
    // 0.01.
    return std::sqrt(2 * sum / (rows - 6));
}

}  // namespace

// Walks away from the given frame and takes the first pair above the threshold, so the nearest
// sufficient frame wins, not the one with the largest measure. On a 0 return, other is left
// untouched and count is 0.
int Crank::DetermineOtherFrame(int obj, int direction, int needed, double threshold,
                               const unsigned char* hold, CrossPredictCache& cache, int from, int& other,
                               int& count) {
    count = 0;
    const ObjTrace* o = ObjectAt(*this, obj);
    if (!o || !o->lens || !HasFrame(*o, from) || (direction != 1 && direction != -1)) return 0;
    double bestMeasure = 0;
    int best = -1, bestCount = 0;
    for (int a = from + direction; a >= 0 && a < o->nFrames && *cancelFlag == 0; a += direction) {
        if (hold && hold[a]) continue;
        if (needed != kAllFree && MustNail(obj, std::min(from, a), std::max(from, a), nullptr) != needed)
            continue;
        int k = 0;
        const double m = o->lens->is360VR ? VRCrossPredict(obj, from, a, &cache, &k)
                                          : AffineCrossPredict(*o, from, a, cache, k);
        if (m < 0) continue;
        if (m > threshold) {
            other = a;
            count = k;
            return 1;
        }
        // The second test admits a first pair whose measure is exactly 0, given two shared
        // trackers, since it can't beat the starting 0. Ties keep the nearer frame.
        if (m > bestMeasure || (best < 0 && k >= 2)) {
            best = a;
            bestCount = k;
        }
        bestMeasure = std::max(bestMeasure, m);
    }
    if (!o->isTripod || best < 0) return 0;
    other = best;
    count = bestCount;
    return 1;
}

// Yields start and end as indexes into the object's frames, and writes to the phase just the ends
// it chose itself. After a false return they may still hold defaults, so the result must be tested
// first.
bool Crank::AutoFrameSelect(int obj, int& start, int& end) {
    start = end = 0;
    ObjTrace* found = ObjectAt(*this, obj);
    if (!found || !found->lens || found->nFrames < 1) return false;
    ObjTrace& o = *found;
    const int n = o.nFrames, id = o.objIndex;
    start = Ordinal(o, phase->GetSolverStartFrame(id));
    end = Ordinal(o, phase->GetSolverEndFrame(id));
    if (start < 0) start = 0;
    if (end < 0) end = n - 1;
    const bool startAuto = phase->GetSolverStartAuto(id) != 0, endAuto = phase->GetSolverEndAuto(id) != 0;
    if (!startAuto && !endAuto) return true;

    const int needed = MustNail(obj, -1, -1, nullptr);
    const int field = o.lens->is360VR ? kThresholdVR : o.isTripod ? kThresholdTripod : kThresholdNormal;
    const double threshold = phase->owner->GetD(3, id, field);
    // A null hold turns off the held-frame tests here and in DetermineOtherFrame; for a tripod,
    // held frames count like the others.
    const unsigned char* hold = !o.isTripod && !o.holdFrame.empty() ? o.holdFrame.data() : nullptr;
    CrossPredictCache cache;
    int other = -1, count = 0;
    if (!endAuto) {
        if (!DetermineOtherFrame(obj, -1, needed, threshold, hold, cache, end, other, count)) return false;
        start = other;
        phase->SetSolverStartFrame(id, o.frames[start]);
        return true;
    }
    if (!startAuto) {
        if (!DetermineOtherFrame(obj, 1, needed, threshold, hold, cache, start, other, count)) return false;
        end = other;
        phase->SetSolverEndFrame(id, o.frames[end]);
        return true;
    }

    if (n < 2) return false;
    // n = 100 gives step 8 and 13 candidate starts; n = 1200 gives step 50 and 24.
    const int step = n <= 11 ? 1 : n <= 999 ? n / 12 : n / 24;
    int bestStart = -1, bestEnd = -1, bestCount = 0;
    for (int p = 0; p < n; p += step) {
        // The latest frame of the window that is not held.
        const int low = std::max(p - step, 0);
        // With step 8 and p = 16 the search runs from 16 down to 8; if all of these are held, the
        // window gives no start.
        int candidate = p;
        while (hold && candidate >= low && hold[candidate]) --candidate;
        if (candidate < low) continue;
        // Pairs that pass compete on shared trackers, and the strict comparison keeps the earliest
        // start among equals.
        if (DetermineOtherFrame(obj, 1, needed, threshold, hold, cache, candidate, other, count) &&
            count > bestCount) {
            bestStart = candidate;
            bestEnd = other;
            bestCount = count;
        }
    }
    if (bestCount > 0) {
        start = bestStart;
        end = bestEnd;
        phase->SetSolverStartFrame(id, o.frames[start]);
        phase->SetSolverEndFrame(id, o.frames[end]);
        return true;
    }

    // Little perspective: the longest stretch from the start that keeps enough trackers in common.
    if (o.isTripod) return false;
    const int32_t section = FourCC("afsl");
    // A first pair closer than one frame apart would be no pair at all.
    const int firstDistance = std::max(config.GetI(section, FourCC("mndf")), 1);
    const int minCount = config.GetI(section, FourCC("mnct"));
    const double keptFraction = config.GetD(section, FourCC("mntf"));
    const int maxFrame = config.GetI(section, FourCC("mxfm"));
    int first = 0, last = firstDistance;
    while (hold && last < n && (hold[first] || hold[last])) {
        ++first;
        ++last;
    }
    if (last >= n) return false;
    // With 21 shared trackers, a fraction of 0.5 and a minimum of 8, the product 10.5 rounds to
    // the even 10 in the default rounding mode, so 10 are required.
    const int required =
        std::max(minCount, static_cast<int>(std::nearbyint(keptFraction * SharedCount(o, first, last))));
    if (SharedCount(o, first, last) < required) return false;
    // Stops at the first held or too sparse frame instead of jumping over it. maxFrame bounds the
    // index of the end, not the length of the stretch.
    for (int w = last + 1; w < std::min(n, maxFrame); ++w) {
        if ((hold && hold[w]) || SharedCount(o, first, w) < required) break;
        last = w;
    }
    start = first;
    end = last;
    phase->SetSolverStartFrame(id, o.frames[start]);
    phase->SetSolverEndFrame(id, o.frames[end]);
    CrankMessage("%s: Little perspective in shot but proceeding anyway. See FAQs", o.name.Text());
    CrankMessage("%s: Consider setting start/end frames directly.", o.name.Text());
    if (wantConstraints) CrankMessage("%s: Or, turn off Constrain and solve that way first.", o.name.Text());
    return true;
}
