// Choosing the trackers of an object's hard-wired coordinate system for the freedoms its constraints
// leave free (Crank::MustNail over the active data): a tracker held in place for the origin, a
// direction and a plane for the orientation, a distance for the scale. A new choice replaces the old
// one as a whole; a failed one leaves it in place.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/HardwiredSort.h"
#include "Mave/Main/solver/Suffice.h"

using namespace vecops;

namespace {

// Tested between frames, not between trackers, so the list can end up longer: 150 candidates plus
// 100 new ones on the next frame give 250.
constexpr size_t kMaxCandidates = 200;
// Starting value of the nearest-tracker search; a candidate this far from the median or farther is
// never picked.
constexpr double kFarAway = 1e10;

// Null for an object without a lens or a lens without a run; the message helpers then stay silent.
Crank* RunOf(const ObjTrace& t) { return t.lens ? t.lens->crank : nullptr; }

void SayCouldNotCreate(const ObjTrace& t) {
    if (Crank* run = RunOf(t)) run->CrankMessage("Couldn't create needed temporary constraints");
}

void SayNoTrackers(const ObjTrace& t) {
    if (Crank* run = RunOf(t))
        run->CrankMessage("%s: Couldn't make constraints because there aren't any trackers", t.name.Text());
}

// An index past the end reads as not flagged, so an empty holdFrame or frozenFrame means no such
// frames.
bool Flagged(const std::vector<uint8_t>& flags, int k) {
    return k < static_cast<int>(flags.size()) && flags[k];
}

int WeightedFrames(const PtTrace& p) {
    int count = 0;
    for (int k = 0; k < p.nFrames; ++k) count += p.Weight(k) != 0;
    return count;
}

// Near active trackers weighted at the object's usable frames, in the order the frames first see them.
std::vector<int> NearCandidates(const ObjTrace& t) {
    std::vector<int> list;
    // Marks trackers already taken, so one seen on many frames enters the list once.
    std::vector<char> listed(t.points.size());
    for (int k = 0; k < t.nFrames && list.size() < kMaxCandidates; ++k) {
        // Hold and frozen frames don't introduce candidates, though a tracker seen there can still
        // enter through another frame.
        if (!Flagged(t.frameActive, k) || Flagged(t.holdFrame, k) || Flagged(t.frozenFrame, k)) continue;
        for (size_t i = 0; i < t.points.size(); ++i) {
            const PtTrace& p = *t.points[i];
            if (listed[i] || !p.active || p.wantFar || k >= p.nFrames || !(p.Weight(k) > 0)) continue;
            listed[i] = 1;
            list.push_back(static_cast<int>(i));
        }
    }
    return list;
}

// From ten candidates on, keeps those observed about as often as the middle half.
void KeepTypicallyObserved(const ObjTrace& t, std::vector<int>& list) {
    const size_t n = list.size();
    // With so few candidates the quartiles would say little, and dropping some could leave too few
    // for a span and a plane.
    if (n < 10) return;
    std::vector<int> counts(n);
    for (size_t i = 0; i < n; ++i) counts[i] = WeightedFrames(*t.points[list[i]]);
    std::vector<int> sorted = counts;
    // The copy is sorted, not counts itself, because counts[i] must stay matched with list[i] for
    // the filter below.
    qsort(sorted.data(), n, sizeof(int), IntgrCompare);
    // With 12 candidates the bounds are the sorted counts at 3 and 9. Both are inclusive, so the
    // candidates that supplied them stay and the list can't become empty.
    const int lo = sorted[n / 4];
    const int hi = sorted[3 * n / 4];
    std::vector<int> kept;
    for (size_t i = 0; i < n; ++i)
        if (counts[i] >= lo && counts[i] <= hi) kept.push_back(list[i]);
    list.swap(kept);
}

// The unlinked candidate nearest the per-axis median of the candidates; -1 none.
int NearestToMedian(const ObjTrace& t, const std::vector<int>& list) {
    if (list.empty()) return -1;
    std::vector<VSCElement> e;
    for (int i : list) e.push_back({i, t.points[i]->cur.x, t.points[i]->cur.y, t.points[i]->cur.z});
    // For an even number this is the upper of the two middle elements: index 2 of 4.
    const size_t mid = e.size() / 2;
    Vector median;
    // The same array is sorted anew for each axis, and the middle must be read before the next
    // sort. The resulting point combines three medians and need not be any tracker's position.
    qsort(e.data(), e.size(), sizeof(VSCElement), VSCElementCompareX);
    median.x = e[mid].x;
    qsort(e.data(), e.size(), sizeof(VSCElement), VSCElementCompareY);
    median.y = e[mid].y;
    qsort(e.data(), e.size(), sizeof(VSCElement), VSCElementCompareZ);
    median.z = e[mid].z;
    int best = -1;
    double bestDistance = kFarAway;
    for (int i : list) {
        // Linked trackers help to place the median but can't be chosen themselves.
        if (t.points[i]->linkTrace) continue;
        const double d = Length(Sub(t.points[i]->cur, median));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Result of LongestSpan: indices into the object's points, valid when it returned true.
// PlaneTracker picks its third tracker from inner.
struct Span {
    int a = -1, b = -1;
    std::vector<int> inner;  // the candidates left between them, a and b included
};

// The two ends of the candidates along their longest axis, after trimming outliers from the ends
// farther from the median. Sends the reason on failure.
bool LongestSpan(const ObjTrace& t, const std::vector<int>& list, Span& span) {
    Crank* run = RunOf(t);
    Vector low{0, 0, 0}, high{0, 0, 0};
    for (size_t i = 0; i < list.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const double c = At(t.points[list[i]]->cur, k);
            // The first candidate sets both bounds, so the zeros they start with don't count as a
            // position.
            if (i == 0 || c < At(low, k)) At(low, k) = c;
            if (i == 0 || c > At(high, k)) At(high, k) = c;
        }
    // Stays -1 when the list is empty or all positions coincide, as no extent then exceeds 0.
    // Equal extents keep the earlier axis.
    int axis = -1;
    double extent = 0;
    for (int k = 0; k < 3; ++k)
        if (At(high, k) - At(low, k) > extent) {
            extent = At(high, k) - At(low, k);
            axis = k;
        }
    if (axis < 0) {
        if (!run) return false;
        if (list.empty()) {
            run->CrankMessage("%s: No trackers with solved 3-D positions; all are unsolved, far, or linked.",
                              t.name.Text());
            run->CrankMessage("%s: Are you doing a 3D solve, but all trackers are Far? That won't work.",
                              t.name.Text());
        } else {
            run->CrankMessage("%s: all the solved trackers are at the same location?", t.name.Text());
        }
        return false;
    }
    std::vector<DSCElement> along;
    for (int i : list) along.push_back({i, At(t.points[i]->cur, axis)});
    qsort(along.data(), along.size(), sizeof(DSCElement), DSCElementCompare);
    const int n = static_cast<int>(along.size());
    // Up to 50 candidates a fifth is trimmed, above that two fifths: 10 of 50, but 20 of 51.
    const int trim = n <= 50 ? n / 5 : 2 * n / 5;
    const double median = along[n / 2].value;
    int lo = 0, hi = n - 1;
    // Each step drops the end farther from the median, the low one on a tie. For 0, 1, 2, 3, 50
    // one step is taken: the median is 2, the high end is 48 away and the low end 2, so 50 goes
    // and the span runs from 0 to 3.
    for (int i = 0; i < trim && lo < hi; ++i) {
        if (along[hi].value - median > median - along[lo].value)
            --hi;
        else
            ++lo;
    }
    if (hi - lo + 1 < 2 || along[lo].tracker == along[hi].tracker) {
        if (run) run->CrankMessage("%s: there aren't two distinct trackers", t.name.Text());
        return false;
    }
    span.a = along[lo].tracker;
    span.b = along[hi].tracker;
    const Vector& pa = t.points[span.a]->cur;
    const Vector& pb = t.points[span.b]->cur;
    // Trimming can remove the very outlier that gave the axis its extent: 0, 0, 0, 0, 9 leaves
    // only zeros. Two ends at one point give no direction and a zero distance, by which
    // AdjustHWNormal would divide.
    if (pa.x == pb.x && pa.y == pb.y && pa.z == pb.z) {
        if (run) run->CrankMessage("%s: trackers at same location A", t.name.Text());
        return false;
    }
    for (int i = lo; i <= hi; ++i) span.inner.push_back(along[i].tracker);
    return true;
}

// The unlinked inner candidate at three quarters of the ascending smallest heights of the triangles it
// makes with the span's ends; -1 none.
int PlaneTracker(const ObjTrace& t, const Span& span) {
    const Vector& A = t.points[span.a]->cur;
    const Vector& B = t.points[span.b]->cur;
    std::vector<DSCElement> heights;
    for (int i : span.inner) {
        if (i == span.a || i == span.b || t.points[i]->linkTrace) continue;
        const Vector& C = t.points[i]->cur;
        // Side lengths of the triangle, each named after the corner opposite to it.
        const double a = Length(Sub(B, C)), b = Length(Sub(A, C)), c = Length(Sub(A, B));
        const double s = (a + b + c) / 2;
        const double area2 = std::max(0.0, s * (s - a) * (s - b) * (s - c));  // Heron, rounding kept at 0
        // Twice the area over the longest side is the smallest height: sides 3, 4, 5 have s = 6
        // and a squared area of 36, giving 2 * 6 / 5 = 2.4. The divisor isn't zero because
        // LongestSpan refuses coincident ends.
        heights.push_back({i, 2 * std::sqrt(area2) / std::max({a, b, c})});
    }
    if (heights.empty()) return -1;
    qsort(heights.data(), heights.size(), sizeof(DSCElement), DSCElementCompare);
    // A low height means a nearly flat triangle and a poorly defined plane, while the tallest may
    // belong to an outlier. With 8 heights this takes index 6.
    return heights[3 * heights.size() / 4].tracker;
}

}  // namespace

// With useStored the choice is made again for the freedoms already recorded, from the current
// positions; otherwise MustNail says which are free, and an unchanged answer keeps the present
// choice. Objects without a run or active frames, in the listed modes, or not the dominant eye of
// a stereo pair are left as they are.
void ObjTrace::AdjustHardwiredConstraints(int useStored) {
    Crank* run = RunOf(*this);
    if (!run || nActiveFrames == 0 || solveMode == kSolveDisabled || solveMode == kSolveMocap ||
        solveMode == kSolveRazA || (stereoMode != 0 && !IsDominantStereoEye(*run, *this)))
        return;
    const int needed = useStored ? hwNeeded : run->MustNail(objIndex, -2, -1, nullptr);
    if (!useStored && needed == hwNeeded) return;
    if (needed == 0)
        ClearHardwired();
    else if (isTripod)
        AdjustHWTripod(needed);
    else
        AdjustHWNormal(needed);
}

// Returns 1 when the wanted number was found. The first is the far tracker weighted on the most
// frames, the second the one most nearly at right angles to it among the often seen. On failure
// first may already have been written, so the outputs count only after a 1.
int ObjTrace::FindNeededTripodPoints(int count, int& first, int& second) {
    if (points.empty()) {
        SayNoTrackers(*this);
        return 0;
    }
    std::vector<CSCElement> candidates;
    for (size_t i = 0; i < points.size(); ++i) {
        const PtTrace& p = *points[i];
        const int frames = p.active && p.wantFar ? WeightedFrames(p) : 0;
        if (frames > 0) candidates.push_back({static_cast<int>(i), frames});
    }
    const int n = static_cast<int>(candidates.size());
    if (n < count) return 0;
    qsort(candidates.data(), n, sizeof(CSCElement), CSCElementCompare);
    // The sort is ascending, so the last has the most frames.
    first = candidates[n - 1].tracker;
    if (count == 1) return 1;
    const Vector u = Normalized(points[first]->cur);
    // A candidate must come below 1, so a direction exactly along the first one isn't accepted.
    double bestCos = 1;
    int best = -1;
    // From six candidates on, only the best observed third competes: with 9, indices 6 to 8.
    for (int i = n < 6 ? 0 : 2 * n / 3; i < n; ++i) {
        const int k = candidates[i].tracker;
        if (k == first || points[k]->linkTrace) continue;
        // The absolute value makes an opposite direction as poor as an equal one, since neither
        // spans a plane with the first.
        const double c = std::fabs(Dot(u, Normalized(points[k]->cur)));
        if (c < bestCos) {
            bestCos = c;
            best = k;
        }
    }
    if (best < 0) return 0;
    second = best;
    return 1;
}

void ObjTrace::AdjustHWTripod(int needed) {
    int a = -1, b = -1;
    // Bit 4 asks for the origin and bit 2 for the orientation; the origin alone needs one tracker,
    // the orientation two.
    if ((needed & 6) && !FindNeededTripodPoints(needed & 2 ? 2 : 1, a, b)) {
        SayCouldNotCreate(*this);
        return;
    }
    // Cleared only once the trackers are found, so a failed search keeps the old choice.
    ClearHardwired();
    if (needed & 4) {
        hwOrigin = a;
        hwOriginPos = points[a]->cur;
    }
    if (needed & 2) {
        // Perpendicular to both directions, so each has a zero component along it. With a held as
        // origin, b alone is kept on that plane, whose offset ClearHardwired left at 0; otherwise
        // the offset between a and b is held.
        hwPlaneNormal = Normalized(Cross(points[b]->cur, points[a]->cur));
        if (needed & 4) {
            hwPlaneA = b;
        } else {
            hwPlaneA = a;
            hwPlaneB = b;
        }
    }
    // The scale bit is dropped because no distance is set for a tripod: 7 is stored as 6.
    hwNeeded = needed & ~1;
}

void ObjTrace::AdjustHWNormal(int needed) {
    if (points.empty()) {
        SayNoTrackers(*this);
        SayCouldNotCreate(*this);
        return;
    }
    std::vector<int> candidates = NearCandidates(*this);
    KeepTypicallyObserved(*this, candidates);
    Span span;
    int c = -1;
    bool found;
    // The origin alone needs one tracker, so a central one is taken instead of the end of a span.
    if (needed == 4) {
        span.a = NearestToMedian(*this, candidates);
        found = span.a >= 0;
    } else {
        found = LongestSpan(*this, candidates, span);
        // True for the values with bit 2, the orientation. The direction from a to b leaves the
        // turn about it free, and a third tracker off that line settles it.
        const bool wantsPlane = needed == 2 || needed == 3 || needed == 6 || needed == 7;
        if (found && wantsPlane) {
            c = PlaneTracker(*this, span);
            found = c >= 0;
        }
    }
    if (!found) {
        SayCouldNotCreate(*this);
        return;
    }
    // A, B and the candidates refer to points, which clearing doesn't touch, so they stay usable
    // for the new choice.
    ClearHardwired();
    const Vector& A = points[span.a]->cur;
    if (needed & 4) {
        hwOrigin = span.a;
        hwOriginPos = A;
    }
    if (needed == 4) {
        hwNeeded = needed;
        return;
    }
    const Vector& B = points[span.b]->cur;
    const double distance = Length(Sub(B, A));
    // Normal of the plane through all three trackers; zero when no third one was needed.
    const Vector planeNormal =
        c >= 0 ? Normalized(Cross(Sub(B, A), Sub(points[c]->cur, A))) : Vector{0, 0, 0};
    if (needed == 2 || needed == 3 || needed == 6) {
        const Vector u = Scale(Sub(B, A), 1 / distance);
        hwDirA = span.a;
        hwDirB = span.b;
        // Crossing with an axis nearly parallel to u would give almost nothing, so z is used when
        // u leans less than 0.5 towards it, else x. Holding the offset from a to b at zero along
        // both perpendiculars fixes its direction.
        hwPerp1 = Normalized(Cross(u, std::fabs(u.z) < 0.5 ? Vector{0, 0, 1} : Vector{1, 0, 0}));
        hwPerp2 = Normalized(Cross(u, hwPerp1));
        hwPlaneA = span.a;
        hwPlaneB = c;
        hwPlaneNormal = planeNormal;
        // With orientation and scale but no origin, the distance is held along u through the axis
        // pair, not through the scale pair.
        if (needed == 3) {
            hwAxisA = span.a;
            hwAxisB = span.b;
            hwAxisDir = u;
            hwDistance = distance;
        }
    }
    const bool holdsFirstFrame = needed == 7 && glitchMode != 0;
    if (needed == 1 || needed == 5 || holdsFirstFrame) {
        hwScaleA = span.a;
        hwScaleB = span.b;
        hwDistance = distance;
    }
    // Holding both ends gives six equations: origin, direction and distance. The third tracker
    // kept on the plane adds the seventh. hwPlaneB stays -1, which makes HardwiredCoSys use its
    // one-tracker form with the offset; any of the three trackers would give the same offset.
    if (needed == 7 && !holdsFirstFrame) {
        hwFixed = span.b;
        hwFixedPos = B;
        hwPlaneA = c;
        hwPlaneNormal = planeNormal;
        hwPlaneOffset = Dot(A, planeNormal);
    }
    // In this case no tracker is held in place: the origin set above is taken back, and the scale
    // pair is all that remains on the trackers.
    if (holdsFirstFrame) {
        hwHoldFrame = -2;
        hwOrigin = -1;
    }
    hwNeeded = needed;
}
