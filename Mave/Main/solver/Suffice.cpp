/*
 * Finds which of origin, orientation and scale a set of constraints leaves open. The constructor
 * turns trackers and locked path keys into anchors, and the locks, links and distances on trackers
 * into records that refer to anchors by index. MustNail then places the anchors, applies the
 * records, follows links, completes distances and centres the result, in that order, since each
 * step reads the positions and axis bits left by the one before. The rank of the resulting
 * derivative rows decides orientation, while origin and scale follow mainly from which coordinates
 * are pinned.
 */
#include "Mave/Main/solver/Suffice.h"

#include <algorithm>

#include "Mave/Base/RRand48.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using vecops::At;

namespace {

// Random positions of the tests: one sequence for the whole process, never reseeded.
RRand48 rng(1977, 20011);

constexpr double kRankTolerance = -1e-6;
constexpr int kLockToOrigin = 8;  // tracker axis-lock bit: the locked axes are held at 0

// The number of axes in a mask: 5, which is x and z, gives 2.
int AxisCount(int axes) { return (axes & 1) + (axes >> 1 & 1) + (axes >> 2 & 1); }

// Gives null for an index out of range, so an otherStereo of −1 needs no separate test by the
// callers.
const ObjTrace* ObjectAt(const Crank& crank, int obj) {
    return obj >= 0 && obj < static_cast<int>(crank.objects.size()) ? crank.objects[obj].get() : nullptr;
}

bool FrameActive(const ObjTrace& t, int k) {
    return k >= 0 && k < t.nFrames && k < static_cast<int>(t.frameActive.size()) && t.frameActive[k];
}

}  // namespace

bool IsDominantStereoEye(const Crank& crank, const ObjTrace& obj) {
    if (obj.stereoMode == 1) return obj.lens && (obj.lens->dominance == 0 || obj.lens->dominance == 2);
    if (obj.stereoMode != 2) return false;
    const ObjTrace* partner = ObjectAt(crank, obj.otherStereo);
    return partner && partner->lens && (partner->lens->dominance == 1 || partner->lens->dominance == 3);
}

int Crank::MustNail(int obj, int first, int last, int* partial) {
    // Each call builds a fresh test, because running one moves its anchors and adds to
    // distanceCount.
    Suffice test(this, obj, first, last);
    return test.MustNail(partial);
}

Suffice::Suffice(Crank* run, int obj, int first, int last) : crank(run) {
    if (last < 0) last = first;
    const ObjTrace* t = ObjectAt(*crank, obj);
    if (!t) return;
    isTripod = t->isTripod;
    worldSize = t->worldSize;
    // a becomes the pair's stereoMode 1 eye even when obj is the other, dominant one, because
    // StereoCount reads the rig from a's lens. It stays null when obj is not dominant, and then
    // obj is tested alone.
    const ObjTrace* a = IsDominantStereoEye(*crank, *t)
                            ? (t->stereoMode == 1 ? t : ObjectAt(*crank, t->otherStereo))
                            : nullptr;
    const ObjTrace* b = a ? ObjectAt(*crank, a->otherStereo) : nullptr;
    if (!b) {
        BuildObj(obj, first, last, -1);
        return;
    }
    // Each eye is told its partner's index so that a link between the two eyes is not mistaken for
    // a link to something fixed.
    BuildObj(a->objIndex, first, last, b->objIndex);
    BuildObj(b->objIndex, first, last, a->objIndex);
    stereoCount = StereoCount(*a, *b, first, last);
}

bool Suffice::Considered(const PtTrace& p, int first, int last) const {
    auto weighted = [&](int k) { return k >= 0 && k < p.nFrames && p.Weight(k) != 0; };  // NaN counts
    // With first = −2 no frame index is valid, so weighted is false and only active trackers pass.
    // With first = 10 and last = 20, an inactive tracker passes only if it has weight at both
    // frames.
    return (first == -1 || p.active || weighted(first)) &&
           (last == -1 || first == last || p.active || weighted(last));
}

// Gives each tracker a single anchor, so all records that mention it meet at the same point. An
// index is returned because push_back may move the anchors.
int Suffice::AnchorOf(const PtTrace* tracker) {
    for (size_t i = 0; i < anchors.size(); ++i)
        if (anchors[i].tracker == tracker) return static_cast<int>(i);
    Anchor anchor;
    anchor.tracker = tracker;
    anchor.far = tracker->wantFar;
    anchors.push_back(anchor);
    return static_cast<int>(anchors.size()) - 1;
}

void Suffice::BuildObj(int obj, int first, int last, int partnerObj) {
    const ObjTrace* t = ObjectAt(*crank, obj);
    if (!t) return;
    const bool on = crank->wantConstraints != 0;
    // An indirectly solved object depends on its locks and links, so these count even with
    // constraints switched off; distances and path locks do not.
    const bool locksOn = on || t->solveMode == kSolveIndirectly;
    for (const auto& point : t->points) {
        const PtTrace& p = *point;
        if (!Considered(p, first, last)) continue;
        // Keeps the axis bits alone; p.axisLock goes into the record whole so that ApplyRecords
        // can still see kLockToOrigin.
        const int locked = p.axisLock & 7;
        const PtTrace* q = p.linkTrace;
        const bool sameObject = q && q->objIndex == obj;
        if (locked && !q && locksOn) records.push_back({p.axisLock, AnchorOf(&p), p.lockPos, kOwnLock, 0});
        // A distance adds nothing to a tracker already locked on all three axes, so it is dropped
        // in that case.
        if (sameObject && locked != 7 && p.linkDist > 0 && on && Considered(*q, first, last)) {
            const int a = AnchorOf(&p);
            records.push_back({kDistanceRecord, a, {0, 0, 0}, AnchorOf(q), p.linkDist});
        }
        if (!locksOn || !locked || !q) continue;
        if (sameObject && Considered(*q, first, last)) {
            const int a = AnchorOf(&p);
            records.push_back({p.axisLock, a, {0, 0, 0}, AnchorOf(q), 0});
        } else if (!sameObject && q->objIndex != partnerObj && (first == -1 || q->active)) {
            // A link that leaves the object, and the stereo pair, ties the tracker to a point
            // outside this test, so all three axes count as pinned even if axisLock names fewer.
            records.push_back({7, AnchorOf(&p), {0, 0, 0}, kFixedByLink, 0});
        }
    }
    auto framesConsidered = [&](int k) {
        return first == -1 || FrameActive(*t, k) || k == first || k == last;
    };
    if (on && t->lockBits.size() >= static_cast<size_t>(t->nFrames)) {
        for (int k = 0; k < t->nFrames; ++k) {
            const int bits = t->lockBits[k];
            if (!bits || !framesConsidered(k)) continue;
            // A path-key anchor has no tracker, which is how PlaceAnchors knows to leave its
            // position and axes alone.
            if ((bits & 7) && k < static_cast<int>(t->lockPos.size())) {
                Anchor anchor;
                anchor.position = t->lockPos[k];
                anchor.axes = bits & 7;
                anchors.push_back(anchor);
            }
            tiltLocks += (bits & kLockTilt) != 0;
            panLocks += (bits & kLockPan) != 0;
            rollLocks += (bits & kLockRoll) != 0;
        }
    }
    // A roll lock on the whole object counts once per considered frame and does not depend on
    // wantConstraints.
    if (t->rollLocked)
        for (int k = 0; k < t->nFrames; ++k) rollLocks += framesConsidered(k);
}

// MustNail only asks whether this is zero, so any positive result means the rig distance fixes the
// scale.
int Suffice::StereoCount(const ObjTrace& a, const ObjTrace& b, int first, int last) const {
    const LensTrace* lens = a.lens;
    if (!lens) return 0;
    auto both = [&](int k) { return FrameActive(a, k) && FrameActive(b, k); };
    // Bit 0 of the frame's stereo lock word marks the distance as held there.
    auto held = [&](int k) {
        return k >= 0 && k < static_cast<int>(lens->stereoLockWords.size()) && (lens->stereoLockWords[k] & 1);
    };
    const int frames = std::min(a.nFrames, b.nFrames);
    int count = 0;
    // A moving-object pair is seen through its cameras' rig, which ties its scale whatever the rig's
    // distance mode.
    switch (a.kind != kKindCamera ? 1 : lens->chanMode[0]) {
        case 0:
        case 2:
            return 0;
        // In this mode one frame active in both eyes is enough, and a test over all frames does
        // not ask even for that.
        case 1:
            if (first == -1) return 1;
            for (int k = 0; k < frames; ++k)
                if (both(k)) return 1;
            return 0;
        // In the remaining modes the distance counts only on frames where it is held. Given frames
        // must also be active in both eyes.
        default:
            if (first >= 0) return (both(first) && held(first)) + (both(last) && held(last));
            for (int k = 0; k < static_cast<int>(lens->stereoLockWords.size()); ++k)
                if (held(k) && (first == -1 || both(k))) ++count;
            return first == -1 ? count > 0 : count;
    }
}

void Suffice::PlaceAnchors() {
    for (Anchor& anchor : anchors) {
        if (!anchor.tracker) continue;
        // Maps a draw from 0 to 1 onto −worldSize to worldSize. Random places avoid chance
        // alignments, such as points on one line, which would lower the rank and show freedoms the
        // constraints do not really leave.
        for (int k = 0; k < 3; ++k) At(anchor.position, k) = worldSize * (2 * rng.Uniform() - 1);
        anchor.axes = 0;
        anchor.resolvedAxes = 0;
        anchor.linkRecord = -1;
    }
}

void Suffice::ApplyRecords() {
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        Anchor& anchor = anchors[r.anchor];
        if (r.lockKind == kDistanceRecord) {
            ++distanceCount;
        } else if (r.partner == kFixedByLink) {
            // The tracker keeps its random position, since only the fact that it is pinned matters
            // to the rank.
            anchor.axes = 7;
        } else if (r.partner == kOwnLock) {
            const int axes = r.lockKind & 7;
            anchor.axes |= axes;
            for (int k = 0; k < 3; ++k)
                if (axes & (1 << k))
                    At(anchor.position, k) = r.lockKind & kLockToOrigin ? 0 : At(r.lockAt, k);
        } else {
            // BuildObj gives a tracker either a lock of its own or one link record, so this index
            // is set at most once per anchor.
            anchor.linkRecord = static_cast<int>(i);
        }
    }
}

// Each link copies its partner's coordinates on the linked axes, following the partner's own link
// while it locks the same axes; a chain that returns to its start resolves the axes left.
void Suffice::FollowLinks() {
    std::vector<char> visited(anchors.size());
    for (const Record& r : records) {
        // Negative partners are the own-lock and fixed markers, already dealt with by
        // ApplyRecords, so what remains holds a real anchor index.
        if (r.lockKind == kDistanceRecord || r.partner < 0) continue;
        Anchor& anchor = anchors[r.anchor];
        int axes = r.lockKind & 7;
        anchor.axes |= axes;
        std::fill(visited.begin(), visited.end(), 0);
        visited[r.anchor] = 1;
        // If A is linked to B on x and y, and B to C on x, A first copies B's x and y, then the
        // mask shrinks to x and A takes C's x.
        for (int at = r.partner; axes;) {
            const Anchor& partner = anchors[at];
            for (int k = 0; k < 3; ++k)
                if (axes & (1 << k)) At(anchor.position, k) = At(partner.position, k);
            visited[at] = 1;
            if (partner.linkRecord < 0) break;
            const Record& next = records[partner.linkRecord];
            // Axes the partner has resolved through a loop already have their final value, so the
            // chain stops there for them.
            axes &= next.lockKind & 7 & ~partner.resolvedAxes;
            if (axes && next.partner == r.anchor) {
                anchor.resolvedAxes = axes;
                break;
            }
            // Ends a chain that runs into a loop not containing its start, which would otherwise
            // go round without end.
            if (visited[next.partner]) break;
            at = next.partner;
        }
    }
}

// A distance between two anchors pinned on five of their six coordinates pins the sixth.
void Suffice::CompleteDistances() {
    for (const Record& r : records) {
        if (r.lockKind != kDistanceRecord || r.anchor == r.partner) continue;
        Anchor& a = anchors[r.anchor];
        Anchor& b = anchors[r.partner];
        // A total of 5 can only be 3 + 2, so exactly one anchor has a single open axis. With a
        // fully pinned and b pinned on x and y, b takes z = a.z + distance.
        if (AxisCount(a.axes) + AxisCount(b.axes) != 5) continue;
        Anchor& open = a.axes == 7 ? b : a;
        const Anchor& other = a.axes == 7 ? a : b;
        for (int k = 0; k < 3; ++k)
            if (!(open.axes & (1 << k))) At(open.position, k) = At(other.position, k) + r.distance;
        open.axes = 7;
    }
}

// Shifts the pinned near coordinates of each axis to a mean of zero. The shift is common to the
// axis, so the differences that MustNail's spread test compares are kept.
void Suffice::Centre() {
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        int count = 0;
        for (const Anchor& a : anchors)
            if (!a.far && (a.axes & (1 << k))) {
                sum += At(a.position, k);
                ++count;
            }
        if (count == 0) continue;
        for (Anchor& a : anchors)
            if (!a.far && (a.axes & (1 << k))) At(a.position, k) -= sum / count;
    }
}

// Free rigid motions of the pinned coordinates: 6 less the rank of their rotation and translation
// derivatives.
int Suffice::Freedoms() const {
    std::vector<double> rows;
    // Each row is the derivative of one pinned coordinate: three rotation terms, then a 1 under
    // its own translation axis. Far anchors get zeros there because moving the origin does not
    // move them.
    auto addRow = [&](const Vector& rotation, int k, bool moves) {
        rows.insert(rows.end(), {rotation.x, rotation.y, rotation.z});
        for (int j = 0; j < 3; ++j) rows.push_back(moves && j == k ? 1.0 : 0.0);
    };
    for (const Anchor& a : anchors) {
        const Vector& p = a.position;
        // Row k holds the change of coordinate k under small turns about x, y and z. For p = (0,
        // 2, 3) the x row is (0, 3, −2).
        const Vector rotation[3] = {{0, p.z, -p.y}, {-p.z, 0, p.x}, {p.y, -p.x, 0}};
        for (int k = 0; k < 3; ++k)
            if (a.axes & (1 << k)) addRow(rotation[k], k, !a.far);
    }
    // A tripod has no translation to solve, so three rows take those freedoms away and at most the
    // three rotations remain.
    if (isTripod)
        for (int k = 0; k < 3; ++k) addRow({0, 0, 0}, k, true);
    const int count = static_cast<int>(rows.size() / 6);
    // Fewer than six rows are counted as independent without a rank: one fully locked near point
    // gives 3 rows and leaves 3 freedoms.
    if (count < 6) return 6 - count;
    Matrix m;
    m.SetSize(count, 6);
    std::copy(rows.begin(), rows.end(), m.data);
    return 6 - m.Rank(kRankTolerance, nullptr);
}

int Suffice::MustNail(int* partial) {
    PlaceAnchors();
    ApplyRecords();
    FollowLinks();
    CompleteDistances();
    Centre();
    const int freedoms = Freedoms();

    int lockedAxes = 0, fullyLocked = 0;
    Vector low{0, 0, 0}, high{0, 0, 0};
    for (const Anchor& a : anchors) {
        if (a.far) continue;
        for (int k = 0; k < 3; ++k) {
            if (!(a.axes & (1 << k))) continue;
            const double c = At(a.position, k);
            // The first pinned value on an axis replaces the initial 0, which could otherwise
            // widen the range falsely. An axis with no pinned value keeps low equal to high.
            const bool firstOnAxis = !(lockedAxes & (1 << k));
            if (firstOnAxis || c < At(low, k)) At(low, k) = c;
            if (firstOnAxis || c > At(high, k)) At(high, k) = c;
            lockedAxes |= 1 << k;
        }
        fullyLocked += a.axes == 7;
    }
    // Each kind of angle lock counts at most twice and the sum at most 3. With 4 pan and 1 tilt
    // locks and 2 freedoms the result is 2; capping at freedoms keeps the difference below from
    // going negative.
    const int angleLocks =
        std::min({std::min(tiltLocks, 2) + std::min(panLocks, 2) + std::min(rollLocks, 2), freedoms, 3});

    int free = 7, partly = 0;
    // The three axes may be pinned by different anchors. A single fully locked near tracker clears
    // the origin bit, leaves 3 rotational freedoms and so returns 3, orientation and scale open.
    if (lockedAxes == 7)
        free &= ~4;
    else if (lockedAxes != 0)
        partly |= 4;
    const bool oriented = freedoms == angleLocks;
    if (oriented)
        free &= ~2;
    else if (freedoms - angleLocks <= 2)
        partly |= 2;
    bool spread = false;
    for (int k = 0; k < 3; ++k) spread = spread || At(low, k) < At(high, k);
    // Scale is fixed by two fully locked near points, by a known orientation with two different
    // pinned values on one axis, or by a distance, a tripod or a stereo rig.
    if (fullyLocked >= 2 || (oriented && spread) || distanceCount != 0 || isTripod || stereoCount != 0)
        free &= ~1;
    if (partial) *partial = partly;
    return free;
}
