// Where a tracker's feature is expected at a frame, and which frame supplies its pattern.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerPrefs.h"

namespace {

constexpr int kObjectShot = 2;
constexpr int kObjectSolvedPath = 6;
constexpr int kShotFirst = 2;
constexpr int kShotLast = 3;
constexpr int kShotPredictionMode = 8;
constexpr int kShotNoStayAlive = 106;
constexpr int kPrefStayAlive = 78;
constexpr int kValidPosition = 4;
constexpr int kSolvedToPoint = 1;
constexpr int kFitSamples = 8;
constexpr double kFitFrameScale = 8;  // frame offsets are fitted in eighths
constexpr double kFitLimit = 2;
constexpr double kLeastSquaresTol = -1e-6;

enum PredictionMode : int { kPredictKeyOrFit = 0, kPredictHerd = 2, kPredictRecorded = 3 };

bool TracksBackward(const Scene* scene, TkInt t) {
    return scene->GetI(kTrkTrackerRoot, t, kTrkDirection) != 0;
}

struct FrameRange {
    int64_t first;
    int64_t last;
};

FrameRange ShotFrames(const TrackerAccess& trackers, TkInt t) {
    const ShInt shot = trackers.GetTrackerShot(t);
    return {trackers.scene->GetI(kTrkShotRoot, shot, kShotFirst),
            trackers.scene->GetI(kTrkShotRoot, shot, kShotLast)};
}

bool IsTracked(const TrackerAccess& trackers, TkInt t, int f) {
    return (trackers.GetTrackerOutcome(t, f) & kValidPosition) != 0;
}

// The last frame at which t can hold a position: frames past the history's end read its prototype,
// which normally holds none.
int64_t LastTrackable(const TrackerAccess& trackers, TkInt t) {
    const int count = trackers.scene->GetCount(kTrkTrackerRoot, t, kTrkHistory);
    TrackerHistory prototype;
    ReadElement(trackers.scene, kTrkTrackerRoot, t, kTrkHistory, count, &prototype, sizeof prototype);
    return (prototype.status & kValidPosition) != 0 ? INT_MAX : count - 1;
}

// The first frame from `from` to `to` (both included, step +1 or -1) at which t is tracked, or -1.
// Negative frames hold no history, so the scan never visits them.
int FirstTracked(const TrackerAccess& trackers, TkInt t, int64_t from, int64_t to, int step) {
    const int64_t lo = std::max<int64_t>(0, step > 0 ? from : to);
    const int64_t hi = std::min(LastTrackable(trackers, t), step > 0 ? to : from);
    for (int64_t g = step > 0 ? lo : hi; g >= lo && g <= hi; g += step)
        if (IsTracked(trackers, t, static_cast<int>(g))) return static_cast<int>(g);
    return -1;
}

// g - f in frames that count for the motion: the frames between them that were lost because they could
// not be read (as t's cache, when given, keeps them) are left out, so that the prediction resumes from
// the last good frame after a gap.
int64_t MotionOffset(const TrackerAccess& trackers, TkInt t, const TrackerCache* cache, int64_t g,
                     int64_t f) {
    if (!cache || cache->unreadableFrames.empty() || g == f) return g - f;
    const std::set<int>& gap = cache->unreadableFrames;
    const int64_t lo = std::min(g, f), hi = std::max(g, f);
    int64_t skipped = 0;
    for (auto at = gap.upper_bound(static_cast<int>(lo)); at != gap.end() && *at < hi; ++at)
        if (!IsTracked(trackers, t, *at)) ++skipped;
    return g < f ? g - f + skipped : g - f - skipped;
}

// Whether the keyed channel has a key exactly at f.
bool HasKeyAt(const KeyAccessor& channel, int f) {
    if (!channel.keys) return false;
    const GenKey* end = channel.keys + channel.keyCount;
    const GenKey* at = std::lower_bound(channel.keys, end, f,
                                        [](const GenKey& key, int frame) { return key.frame < frame; });
    return at != end && at->frame == f;
}

// Least squares for u and v over rows of three unknowns.
class FitUV {
  public:
    void AddRow(double a, double b, double c, const QvPoint& target) {
        rows.insert(rows.end(), {a, b, c});
        us.push_back(target.x);
        vs.push_back(target.y);
    }
    int RowCount() const { return static_cast<int>(us.size()); }
    // The coefficients for u and for v; false when either system is rank-deficient or fails.
    bool Solve(double u[3], double v[3]) { return SolveColumn(us, u) && SolveColumn(vs, v); }

  private:
    bool SolveColumn(std::vector<double>& targets, double x[3]) {
        const int64_t n = RowCount();
        Matrix a(rows.data(), n, 3, n * 3), b(targets.data(), n, 1, n), solution(x, 3, 1, 3);
        const int dropped = a.Axb(solution, b, kLeastSquaresTol, nullptr);
        a.data = b.data = solution.data = nullptr;  // borrowed storage
        return dropped == 0;
    }

    std::vector<double> rows, us, vs;
};

double ClampFit(double x) { return std::min(kFitLimit, std::max(-kFitLimit, x)); }

}  // namespace

int TrackerAccess::SearchPos(TkInt t, int f, QvPoint& p) {
    const Pint o = scene->GetI(kTrkTrackerRoot, t, kTrkObject);
    if (searchFromSolved && scene->GetI(kTrkTrackerRoot, t, kTrkSolvedState) == kSolvedToPoint &&
        scene->GetCount(kTrkTrackerRoot, t, kTrkOffsetBins) == 0 && IsObject(o)) {
        const ObjectAccess& objects = GetObjectAccess();
        const bool keyed = scene->GetCount(kTrkObjectRoot, o, kObjectSolvedPath) == 0 ||
                           objects.GetObjHexKeyed(o, f, 0) != 0;
        if (keyed && !objects.ObjOrDescendantIsLiveSolve(o) && GetPointPredUV(t, f, p)) return 1;
    }

    const ShInt shot = GetTrackerShot(t);
    switch (scene->GetI(kTrkShotRoot, shot, kShotPredictionMode)) {
        case kPredictKeyOrFit: {
            const int key = FindTrackerKey(t, f);
            if (key >= 0) {
                p = GetTrackerKeyFromIdx(t, key, 0);
                return 1;
            }
            if (ParaFit(t, f, p)) return 1;
            break;
        }
        case kPredictHerd:
            if (HerdPredict(t, f, p)) return 1;
            break;
        case kPredictRecorded: {
            QvPoint recorded;
            double fom;
            if (GetTrackerHistory(t, f, recorded, fom, 0) & kValidPosition) {
                p = recorded;
                return 1;
            }
            break;
        }
        default:
            break;
    }

    const int g = LastGood(t, f);
    if (g < 0) {
        p = {0, 0};
        return 0;
    }
    p = GetTrackerPos(t, g, 0);
    if (scene->GetI(kTrkShotRoot, shot, kShotNoStayAlive) != 0) return 1;
    const int64_t stayAlive = TrackerPrefI(kPrefStayAlive),
                  distance = MotionOffset(*this, t, CacheOf(t), g, f);
    return stayAlive == 0 || (distance <= stayAlive && -distance <= stayAlive) ? 1 : 0;
}

int TrackerAccess::HerdPredict(TkInt t, int f, QvPoint& p) const {
    const Pint o = scene->GetI(kTrkTrackerRoot, t, kTrkObject);
    const FrameRange shot = ShotFrames(*this, t);
    const int64_t previous = int64_t{f} + (TracksBackward(scene, t) ? 1 : -1);
    if (!IsObject(o) || previous < shot.first || previous > shot.last) return 0;
    const int q = static_cast<int>(previous);
    if (!IsTracked(*this, t, q)) return 0;
    const QvPoint c = GetTrackerPos(t, q, 0);

    FitUV fit;
    QvPoint sumBefore = {0, 0}, sumAfter = {0, 0};
    const int count = scene->GetCount(kTrkObjectRoot, o, kObjectTrackerList);
    for (int i = 0; i < count; ++i) {
        const TkInt other = scene->GetI(kTrkObjectRoot, o, kObjectTrackerList, i);
        if (other == t || !IsTracker(other) || !IsTracked(*this, other, q) || !IsTracked(*this, other, f))
            continue;
        const QvPoint a = GetTrackerPos(other, q, 0), b = GetTrackerPos(other, f, 0);
        fit.AddRow(a.x, a.y, 1, b);
        sumBefore = {sumBefore.x + a.x, sumBefore.y + a.y};
        sumAfter = {sumAfter.x + b.x, sumAfter.y + b.y};
    }
    const int pairs = fit.RowCount();
    if (pairs == 0) return 0;
    double mu[3], mv[3];
    if (pairs >= 3 && fit.Solve(mu, mv)) {
        p = {mu[0] * c.x + mu[1] * c.y + mu[2], mv[0] * c.x + mv[1] * c.y + mv[2]};
    } else {
        p = {c.x + (sumAfter.x - sumBefore.x) / pairs, c.y + (sumAfter.y - sumBefore.y) / pairs};
    }
    return 1;
}

int TrackerAccess::ParaFit(TkInt t, int f, QvPoint& p) const {
    const FrameRange shot = ShotFrames(*this, t);
    const int step = TracksBackward(scene, t) ? 1 : -1;
    const int64_t nearest = int64_t{f} + step;
    // Forward the walk runs down to the first frame, and ends at once when it starts after the last;
    // backward it runs up to the last.
    if (nearest < shot.first || (step < 0 && nearest > shot.last)) return 0;
    const int64_t end = step < 0 ? shot.first : shot.last;
    const int64_t stayAlive = TrackerPrefI(kPrefStayAlive);

    FitUV fit;
    QvPoint closest = {0, 0};
    for (int64_t from = nearest; fit.RowCount() < kFitSamples;) {
        const int g = FirstTracked(*this, t, from, end, step);
        if (g < 0) break;
        const int64_t offset = MotionOffset(*this, t, CacheOf(t), g, f);
        if (fit.RowCount() == 0 && stayAlive != 0 && offset * step > stayAlive) return 0;
        const QvPoint at = GetTrackerPos(t, g, 0);
        if (fit.RowCount() == 0) closest = at;
        const double x = offset / kFitFrameScale;
        fit.AddRow(x * x, x, 1, at);
        from = int64_t{g} + step;
    }
    if (fit.RowCount() == 0) return 0;
    if (fit.RowCount() == 1) {
        p = closest;
        return 1;
    }
    // Two samples: no curvature, so the fit is the line through them.
    if (fit.RowCount() == 2) fit.AddRow(1, 0, 0, {0, 0});
    double cu[3], cv[3];
    p = fit.Solve(cu, cv) ? QvPoint{ClampFit(cu[2]), ClampFit(cv[2])} : closest;
    return 1;
}

int TrackerAccess::LastGood(TkInt t, int f) const {
    const int kind = scene->GetI(kTrkTrackerRoot, t, kTrkKind);
    const bool planar = kind == kTrackerPlanar || kind == kTrackerTulmo;
    const bool keyed = planar ? HasKeyAt(KeyAccessor(2, scene, kTrkTrackerRoot, t, kTrkKeyCorners), f)
                              : HasTrackerKey(t, f) != 0;
    if (keyed) return f;
    const FrameRange shot = ShotFrames(*this, t);
    const int64_t later = std::max<int64_t>(shot.last, f);
    const auto scan = [&](int step) {
        return FirstTracked(*this, t, int64_t{f} + step, step > 0 ? later : shot.first, step);
    };
    const int back = TracksBackward(scene, t) ? 1 : -1;
    const int found = scan(back);
    return found >= 0 || !planar ? found : scan(-back);
}

int TrackerAccess::TrackerSeedFrame(TkInt t, int f, int ahead) const {
    const int kind = scene->GetI(kTrkTrackerRoot, t, kTrkKind);
    if (kind != kTrackerPattern && kind != kTrackerPlanar && kind != kTrackerTulmo) return LastGood(t, f);
    const int count = scene->GetCount(kTrkTrackerRoot, t, kTrkKeys);
    const TrackerKey* keys = static_cast<const TrackerKey*>(
        scene->GetQuickListPtr(DT_SN_KEY, sizeof(TrackerKey), kTrkTrackerRoot, t, kTrkKeys, 0));
    if (!keys) return -1;
    const TrackerKey* end = keys + count;
    const TrackerKey* next =
        std::lower_bound(keys, end, f, [](const TrackerKey& key, int frame) { return key.frame < frame; });
    if (next != end && next->frame == f) return f;
    const int before = next == keys ? -1 : (next - 1)->frame;
    const int after = next == end ? -1 : next->frame;
    // The side already tracked lies before f forward and after it backward.
    const bool earlier = (ahead == 0) != TracksBackward(scene, t);
    return earlier ? before : after;
}
