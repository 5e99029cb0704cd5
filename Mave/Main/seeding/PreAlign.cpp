/*
 * Finds the rotation, scale and shift that best carry a solved object onto its constraints, and
 * applies them. PreAlignObject gathers the records of the object, and of its stereo partner, into
 * a PALGroup, then derives means, a scale estimate and starting rotations, lets PreAlignTask
 * refine every start, and hands the winner to MainApply. The order matters: the means are filled
 * from the raw records and may be replaced by the closed-form starts, and the final shift is
 * computed from whichever means the refinement used.
 */
#include "Mave/Main/seeding/PreAlign.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EigenMatch.h"
#include "Mave/Main/seeding/PreAlignTask.h"
#include "Mave/Main/solver/Crank.h"
#include "Rin/Clock.h"

namespace {

constexpr double kDegree = 0.017453292519943295769;
constexpr int kFreePosition = 4, kFreeOrientation = 2, kFreeScale = 1;
constexpr int kAllAxes = kLockX | kLockY | kLockZ;
constexpr double kFailedFom = 1e20;
constexpr int kRigDistanceEveryFrame = 1, kRigDistanceFlagged = 3;
const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

double TicksPerSecond() {
    // The static initialiser runs once, so later calls reuse the stored frequency.
    static const double frequency = [] {
        _LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return frequency;
}

double Now() {
    _LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart);
}

// The object aligned for obj: the dominant camera of its stereo pair, else obj.
int AlignedObject(const Crank& run, int obj) {
    const ObjTrace& o = *run.objects[obj];
    if (o.stereoMode == 0 || o.otherStereo < 0) return obj;
    const ObjTrace& partner = *run.objects[o.otherStereo];
    // Clearing bit 2 makes dominance 0 and 2 equivalent, as are 1 and 3 in the next test. A
    // missing lens selects the other object.
    if (o.stereoMode == 1) return o.lens && (o.lens->dominance & ~2) == 0 ? obj : o.otherStereo;
    return partner.lens && (partner.lens->dominance & ~2) == 1 ? obj : o.otherStereo;
}

// The rig's distance records between the two cameras at the frames whose distance constrains them.
void AddRigDistances(PALGroup& group, const ObjTrace& a, const ObjTrace& b) {
    const LensTrace* rig = a.stereoMode == 1 ? a.lens : b.lens;
    if (!rig) return;
    const int mode = rig->chanMode[0];
    if (mode != kRigDistanceEveryFrame && mode != kRigDistanceFlagged) return;
    const std::vector<double>& distance = rig->chanValue[0];
    // The shortest of the three lengths bounds the loop, so no pose or distance is read past its
    // end.
    const int frames = std::min({a.nFrames, b.nFrames, static_cast<int>(distance.size())});
    for (int k = 0; k < frames; ++k) {
        // In flagged mode a frame beyond the end of the lock words counts as unflagged.
        if (mode == kRigDistanceFlagged &&
            (k >= static_cast<int>(rig->stereoLockWords.size()) || !(rig->stereoLockWords[k] & 1)))
            continue;
        if (a.frameActive[k] && b.frameActive[k])
            group.points.Append({a.pos[k], b.pos[k], distance[k], kDistanceRecord, 1, 0, 0, 0});
    }
}

void ComputeMeans(PALGroup& group) {
    Vector sum{0, 0, 0}, axisSum{0, 0, 0};
    int count = 0, axisCount[3] = {0, 0, 0};
    for (int i = 0; i < group.points.count; ++i) {
        const PALPoint& r = group.points[i];
        if (r.far || r.linear) continue;
        sum = vecops::Add(sum, r.p);
        ++count;
        // A linked record ties two solved points together, so both ends enter meanA and neither
        // enters meanB.
        if (r.linked) {
            sum = vecops::Add(sum, r.target);
            ++count;
            continue;
        }
        // Trackers may lock different axes, so each axis has its own average. Locks of x = 2, x =
        // 4 and z = 5 give x = 3 and z = 5, and y keeps its earlier value.
        for (int axis = 0; axis < 3; ++axis)
            if (r.lock >= 0 && (r.lock & (1 << axis))) {
                vecops::At(axisSum, axis) += vecops::At(r.target, axis);
                ++axisCount[axis];
            }
    }
    if (count) group.meanA = vecops::Scale(1.0 / count, sum);
    for (int axis = 0; axis < 3; ++axis)
        if (axisCount[axis]) vecops::At(group.meanB, axis) = vecops::At(axisSum, axis) / axisCount[axis];
}

void NormaliseFarPoints(PALGroup& group) {
    for (int i = 0; i < group.points.count; ++i) {
        PALPoint& r = group.points[i];
        if (!r.far) continue;
        // A far point carries a direction and no distance, so it is put at worldSize from the
        // origin.
        r.p = vecops::Scale(group.worldSize, vecops::Normalized(r.p));
        // The target is rescaled when it is a complete point. With some axes unlocked it has no
        // full direction to normalise.
        if (r.linked || (r.lock >= 0 && (r.lock & kAllAxes) == kAllAxes))
            r.target = vecops::Scale(group.worldSize, vecops::Normalized(r.target));
    }
}

void Report(Crank& run, const char* name, int freeBits, int tripod) {
    if (!run.wantConstraints) return;
    if ((freeBits & kFreePosition) && !tripod)
        run.CrankMessage("%s: Please set up position (origin) constraints. Camera position used temporarily.",
                         name);
    if (freeBits & kFreeOrientation)
        run.CrankMessage("%s: Please set up orientation constraints. Camera orientation used temporarily.",
                         name);
    if (freeBits & kFreeScale)
        run.CrankMessage("%s: Please set up a size (scale) constraint. Using a semi-arbitrary size.", name);
}

void AppendGrid(std::vector<Vector>& list) {
    // The grid has 12 · 9 · 12 = 1296 entries. The loops after it add 16 and 8 quarter-turn poses,
    // for 1320 in all.
    for (int a = -165; a <= 165; a += 30)
        for (int b = -80; b <= 80; b += 20)
            for (int c = -165; c <= 165; c += 30) list.push_back({a * kDegree, b * kDegree, c * kDegree});
    for (int c = 0; c < 360; c += 90)
        for (int a = 0; a < 360; a += 90) list.push_back({a * kDegree, 0, c * kDegree});
    for (int b = -90; b <= 90; b += 180)
        for (int c = 0; c < 360; c += 90) list.push_back({0, b * kDegree, c * kDegree});
}

// The rotation whose rows are e, m = unit(e × h) and e × m: it carries the x axis onto the unit e.
Transform AxisFrame(const Vector& e) {
    // Choosing the axis along which e has the smaller component keeps the cross product away from
    // zero: for e = (0, 1, 0) it picks z.
    const Vector h = std::fabs(e.y) <= std::fabs(e.z) ? Vector{0, 1, 0} : Vector{0, 0, 1};
    const Vector m = vecops::Normalized(vecops::Cross(e, h));
    const Vector n = vecops::Cross(e, m);
    return {{{e.x, e.y, e.z}, {m.x, m.y, m.z}, {n.x, n.y, n.z}}, {0, 0, 0}};
}

// Closed-form starting points from fully locked trackers and distance constraints: the candidates,
// the base transform, the means and the scale estimate of the group.
struct Starts {
    std::vector<Vector> candidates;
    Transform base = kIdentity;
};

Starts ClosedFormStarts(PALGroup& group) {
    // Summing logarithms gives the geometric mean of the ratios, so 2 and 8 average to 4.
    double sumLog = 0;
    int distances = 0;
    Tab<Vector> from, to;
    for (int i = 0; i < group.points.count; ++i) {
        const PALPoint& r = group.points[i];
        if (r.far || r.linear) continue;
        if (r.lock == kDistanceRecord && r.linked) {
            // Coincident trackers or a zero distance give no usable ratio.
            const double term = std::log(r.distance / vecops::Length(vecops::Sub(r.p, r.target)));
            // One infinite or NaN term would spoil the whole sum, so it is skipped and not
            // counted.
            if (std::isfinite(term)) {
                sumLog += term;
                ++distances;
            }
        } else if (r.lock >= 0 && (r.lock & kAllAxes) == kAllAxes && (r.lock & ~0xF) == 0 && !r.linked) {
            from.Append(r.p);
            to.Append(r.target);
        }
    }
    const double distanceScale = distances ? std::exp(sumLog / distances) : 0;
    Starts starts;
    bool needGrid = true;
    group.scaleEstimate = distanceScale;
    if (from.count >= 3) {
        // A nonzero polarityUnion switches off the upright test in PreAlignTask; three locked
        // points already determine the orientation.
        group.polarityUnion = -1;
        starts.candidates.push_back({0, 0, 0});
        double scale = 0;
        // If the match fails, needGrid stays true and the grid is appended after the zero
        // rotation.
        if (EigenMatch(from, to, group.meanA, starts.base, &scale, group.meanB)) {
            group.scaleEstimate = scale;
            needGrid = false;
        }
    } else if (from.count == 2) {
        const Vector pd = vecops::Sub(from[1], from[0]), qd = vecops::Sub(to[1], to[0]);
        const double pl = vecops::Length(pd), ql = vecops::Length(qd);
        if (pl != 0 && ql != 0) {
            starts.base = AxisFrame(vecops::Scale(1 / pl, pd)).Inv() * AxisFrame(vecops::Scale(1 / ql, qd));
            // Two points leave the turn about their line open, so theta steps through 36 angles,
            // each with a third angle of 0 and 180 degrees: 72 candidates.
            for (int theta = 0; theta < 360; theta += 10) {
                starts.candidates.push_back({theta * kDegree, 0, 0});
                starts.candidates.push_back({theta * kDegree, 0, 180 * kDegree});
            }
            group.meanA = vecops::Scale(0.5, vecops::Add(from[0], from[1]));
            group.meanB = vecops::Scale(0.5, vecops::Add(to[0], to[1]));
            // The ratio of the two separations counts as one more distance: a ratio of 2 with one
            // distance ratio of 8 gives a scale of 4.
            group.scaleEstimate = std::exp((std::log(ql / pl) + sumLog) / (distances + 1));
            needGrid = false;
        } else {
            // Coincident points give no direction, so the first pair serves as a single locked
            // point and the grid supplies the rotations.
            group.meanA = from[0];
            group.meanB = to[0];
        }
    } else if (from.count == 1) {
        group.meanA = from[0];
        group.meanB = to[0];
    }
    if (needGrid) AppendGrid(starts.candidates);
    return starts;
}

}  // namespace

int PreAlignObject(Crank& run, int requested, int freeBits) {
    const double ticksPerSecond = TicksPerSecond();
    const double start = Now();
    // The error is cleared before the first early return, so no figure from a previous alignment
    // survives.
    run.preAlignError = 0;
    if (requested < 0 || requested >= run.nObjects) return 0;
    const int obj = AlignedObject(run, requested);
    ObjTrace& o = *run.objects[obj];
    const char* name = o.name.Text();

    PALGroup group(&run, obj, freeBits);
    if (o.stereoMode != 0 && o.otherStereo >= 0) {
        // Each call builds the records of one camera with the other as partner, so both directions
        // are needed.
        group.BuildObj(obj, o.otherStereo);
        group.BuildObj(o.otherStereo, obj);
        AddRigDistances(group, o, *run.objects[o.otherStereo]);
    } else {
        group.BuildObj(obj, -1);
    }
    if (!group.tripod && o.kind != kKindObjInWorld) ComputeMeans(group);
    NormaliseFarPoints(group);
    Report(run, name, freeBits, group.tripod);

    const int held = freeBits | (group.tripod ? kHoldScale | kHoldTranslation : 0);
    // With scale, rotation and translation all held there is nothing to search. The size is
    // corrected when it is off by more than a tenth: a ratio of 1.25 is scaled by 0.8.
    if (held == (kHoldScale | kHoldRotation | kHoldTranslation)) {
        if (std::fabs(group.sizeRatio - 1) > 0.1) group.MainApply(obj, 1 / group.sizeRatio, kIdentity);
        return 1;
    }

    Starts starts = ClosedFormStarts(group);
    // A held rotation needs a single start, so the candidates are replaced by the zero rotation.
    if (held & kHoldRotation) starts.candidates.assign(1, Vector{0, 0, 0});
    if ((held & kHoldScale) && !group.tripod && group.scaleEstimate == 0)
        group.scaleEstimate = 1 / group.sizeRatio;

    const int threads = ParallelServer::numThreads();
    // The count must be read before the candidates are moved into the task.
    const int n = static_cast<int>(starts.candidates.size());
    PreAlignTask task(group, std::move(starts.candidates), starts.base, group.scaleEstimate, held,
                      group.polarityUnion, std::max(1, threads));
    // The block size rounds up to about eight blocks per thread: 1320 candidates on 8 threads give
    // 1383 / 64 = 21. Without worker threads, or with one candidate, everything runs here in
    // record slot 0.
    if (threads > 0 && n >= 2)
        RunParallelTask(&task, 0, n, (n + 8 * threads - 1) / (8 * threads));
    else
        task.Run(0, n, 0);

    const PreAlignBest& best = task.Best();
    // An untouched record holds 1.2e30, so a figure above 1e20 means no usable result, and the
    // object is left unmoved.
    if (best.fom > kFailedFom) {
        run.CrankMessage("%s: *** Alignment failed, polarity hints probably conflict!", name);
        return 0;
    }
    Transform xf = best.xf;
    // The search works relative to the means, so the shift is translation + meanB − scale·R·meanA.
    // Along one axis with no rotation, 1 + 10 − 2·3 = 5, which sends meanA = 3 to 11, the
    // translated meanB.
    const Vector moved = vecops::Sub(vecops::Add(best.translation, group.meanB),
                                     vecops::Scale(best.scale, MapNoTrans(group.meanA, best.xf)));
    xf.t[0] = moved.x;
    xf.t[1] = moved.y;
    xf.t[2] = moved.z;
    group.MainApply(obj, best.scale, xf);
    run.preAlignError = best.fom;
    run.CrankMessage("%s: Pre-alignment error %lg (%.1lf msec)", name, best.fom,
                     (Now() - start) * 1000 / ticksPerSecond);
    return 1;
}
