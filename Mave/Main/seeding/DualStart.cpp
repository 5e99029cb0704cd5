// Crank::DualStart: the seed of a stereo pair in solve mode Stereo. The second view comes from the other
// eye at the same frame: a grid of rig configurations (direction, elevation and field of view) is refined
// and the best one places both eyes and the points their linked trackers share. A pair of moving
// objects takes its rig from its solved cameras and is placed in the reference camera's coordinates.
// A camera pair whose shot its eyes fit about as well from one place is refused: its baseline cannot
// be measured.

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/DualSearch.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/SeedStart.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;
constexpr double kAspectSlack = 0.0005;
constexpr double kFarLimit = 80;
constexpr int kKeptPoints = 12;
constexpr int kChanHeld = 3;
constexpr double kSeparatedFit = 1.5;

// Direction and elevation ranges (start, end, step) in degrees, by effort.
constexpr double dir_specs[2][3] = {{-10, 10, 5}, {-40, 40, 5}};
constexpr double elev_specs[2][3] = {{-8, 8, 4}, {-35, 35, 5}};
const std::vector<double> fov_list_more = {30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 90, 100, 110, 120};
const std::vector<double> fov_list_less = {30, 40, 50, 60, 70, 80, 90, 100};

// Rig channels of the shot: 1 direction, 2 elevation, 3 vergence, 4 tilt, 5 roll, and the lock bit that
// holds each at a frame.
enum RigChannel : int { kDirection = 1, kElevation = 2, kVergence = 3, kTilt = 4, kRoll = 5 };

// Whether the left eye's lens fixes a rig channel at the frame, and its value there (radians).
bool ChannelFixed(const LensTrace& L, int channel, int frame) {
    const int mode = L.chanMode[channel];
    if (mode == 1) return true;
    return mode == kChanHeld && frame < static_cast<int>(L.stereoLockWords.size()) &&
           (L.stereoLockWords[frame] & (1 << channel)) != 0;
}
double ChannelValue(const LensTrace& L, int channel, int frame) {
    const std::vector<double>& v = L.chanValue[channel];
    return frame < static_cast<int>(v.size()) ? v[frame] : 0;
}

// The solver frame of a frame number: the first frame not below it.
int Ordinal(const ObjTrace& o, int frameNumber) {
    return static_cast<int>(std::lower_bound(o.frames, o.frames + o.nFrames, frameNumber) - o.frames);
}

bool Seen(const PtTrace& t, int f) { return f < t.nFrames && t.Weight(f) != 0; }

// A tracker of one eye and the tracker it links to on the other.
struct LinkedPair {
    PtTrace* first;    // the first object's
    PtTrace* partner;  // the partner's
};

// The trackers of from linked to trackers of the object to, as (first object's, partner's) pairs.
void AddLinked(const ObjTrace& from, int to, bool fromIsFirst, std::vector<LinkedPair>& out) {
    for (const auto& p : from.points) {
        if (p->linkObj != to || !p->linkTrace) continue;
        out.push_back(fromIsFirst ? LinkedPair{p.get(), p->linkTrace} : LinkedPair{p->linkTrace, p.get()});
    }
}

// The frame that most pairs are seen at by both eyes; -1 when none is.
int BusiestFrame(const ObjTrace& o, const std::vector<LinkedPair>& pairs) {
    int best = -1, most = 0;
    for (int f = 0; f < o.nFrames; ++f) {
        int n = 0;
        for (const LinkedPair& p : pairs) n += Seen(*p.first, f) && Seen(*p.partner, f);
        if (n > most) {
            most = n;
            best = f;
        }
    }
    return best;
}

double FovDeg(double focal) { return 2 * std::atan(1 / focal) * kDegrees; }

bool KnownLens(const LensTrace& L, int frame) {
    return L.lensMode == kLensKnown || IsFocalLocked(L, frame) || L.nFocalActive > 0;
}

// The fields of view to try and the focal ratio between the eyes.
struct DualFocals {
    std::vector<double> fovDeg;
    double ratio = 1;
    bool ratioFree = false;
    bool ofPartner = false;  // the candidates are the partner camera's
};

DualFocals ChooseDualFocals(const LensTrace& L1, const LensTrace& L2, int start, int effort) {
    double f1 = L1.focalScale * L1.focal[start], f2 = L2.focalScale * L2.focal[start];
    bool known1 = KnownLens(L1, start), usable2 = false;
    const bool known2 = KnownLens(L2, start), sameFov = L1.identiWeight != 0;
    DualFocals d;
    if (known2 && (known1 || !sameFov)) {
        usable2 = true;
        if (sameFov)
            f2 = f1;
        else
            d.ratioFree = true;
    } else if (known2) {
        f1 = f2;
        known1 = usable2 = true;
    } else if (sameFov) {
        f2 = f1;
        usable2 = known1;
    } else {
        d.ratioFree = true;
    }
    if (known1 && usable2) {
        d.fovDeg = {FovDeg(f1)};
        d.ratio = f2 / f1;
        d.ratioFree = false;
    } else if (known1) {
        d.fovDeg = {FovDeg(f1)};
    } else if (usable2) {
        d.fovDeg = {FovDeg(f2)};
        d.ofPartner = true;
    } else if (L1.lensMode == kLensGuess) {
        d.fovDeg = {FovDeg(f1)};
    } else if (L2.lensMode == kLensGuess) {
        d.fovDeg = {FovDeg(f2)};
        d.ofPartner = true;
    } else {
        d.fovDeg = effort ? fov_list_more : fov_list_less;
    }
    return d;
}

// A channel's (v, v, 5) in degrees when the shot fixes it, else the effort's range.
void RigRange(const LensTrace& L, int channel, int start, const double (&specs)[2][3], int effort,
              double (&range)[3]) {
    if (ChannelFixed(L, channel, start)) {
        range[0] = range[1] = ChannelValue(L, channel, start) * kDegrees;
        range[2] = 5;
    } else {
        std::copy(specs[effort], specs[effort] + 3, range);
    }
}

bool SetsFocal(const LensTrace& L, int frame) {
    return L.lensMode == kLensFixed || L.lensMode == kLensGuess ||
           (L.lensMode == kLensZoom && !IsFocalLocked(L, frame));
}

// Withdraws the start points that lie far from the rig: at most min(n/2, n − 12), the farthest first.
void WithdrawFarPoints(const std::vector<LinkedPair>& pairs, double limit) {
    struct Far {
        size_t j;
        double distance;
    };
    std::vector<Far> candidates;
    for (size_t j = 0; j < pairs.size(); ++j) {
        const PtTrace& t = *pairs[j].first;
        const double d = vecops::Length(t.cur);
        if (d > limit && !t.wantFar && !(t.axisLock & 7) && !t.linkTrace) candidates.push_back({j, d});
    }
    const int n = static_cast<int>(pairs.size());
    const size_t most = static_cast<size_t>(
        std::min(static_cast<int>(std::nearbyint(n / 2.0)), std::max(n - kKeptPoints, 0)));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Far& a, const Far& b) { return a.distance > b.distance; });
    if (candidates.size() > most) candidates.resize(most);
    for (const Far& c : candidates)
        for (PtTrace* t : {pairs[c.j].first, pairs[c.j].partner}) {
            t->active = 0;
            t->segStart = -1;
        }
}

bool Solved(const ObjTrace& o, int f) {
    return f < static_cast<int>(o.frameActive.size()) && o.frameActive[f];
}

// Poses a moving object at frame f so that it maps its points into its camera's coordinates by
// c = N·X + t: directly for an object posed in its camera, through the camera's pose for one locked to
// the world.
void PlaceSeedObject(ObjTrace& o, const ObjTrace& camera, int f, const Rot3& N, const Vector& t) {
    if (o.kind != kKindObjInWorld) {
        PlaceSeedCamera(o, f, N, t);
        return;
    }
    const Rot3 back = Transposed(camera.rot[f]);
    PlaceSeedCamera(o, f, back * N, back * t + camera.pos[f]);
}

// The pair's records from frame `from` to frame `to` (either way), the reference eye's position first.
void AppendRecords(const LinkedPair& p, int from, int to, bool partnerLeads, std::vector<DualRecord>& out) {
    const int step = to >= from ? 1 : -1;
    for (int f = from;; f += step) {
        if (Seen(*p.first, f) && Seen(*p.partner, f)) {
            const QvPoint pa{p.first->U(f), p.first->V(f)}, pb{p.partner->U(f), p.partner->V(f)};
            out.push_back({partnerLeads ? pb : pa, partnerLeads ? pa : pb, p.first->wantFar != 0});
        }
        if (f == to) break;
    }
}

// The fit of a cranker's pairs with the eyes at one place: the best turn between them from the rig's,
// every point at infinity.
double OnePlaceFit(const DualCranker& cranker, const DualConfig& rig) {
    DualCranker atOnePlace = cranker;
    for (DualRecord& r : atOnePlace.records) r.far = true;
    DualConfig c = rig;
    atOnePlace.OptimTL(&c);
    return c.fom;
}

// How much worse the pairs of the whole shot fit with the eyes at one place than with the rig: what
// shows of the baseline is the parallax across the points' depths that no turn of one eye explains.
// Noise alone gives 1.3 to 1.4; infinite when no pair is near.
double OnePlaceRatio(const DualCranker& shot, const DualConfig& rig) {
    const bool anyNear =
        std::any_of(shot.records.begin(), shot.records.end(), [](const DualRecord& r) { return !r.far; });
    const double rigFit = shot.Eval(rig);
    if (!anyNear || !(rigFit > 0)) return INFINITY;
    return OnePlaceFit(shot, rig) / rigFit;
}

}  // namespace

int Crank::DualStart(int obj) {
    ObjTrace* first = ObjectAt(*this, obj);
    if (!first || first->stereoMode != 1) return 0;
    ObjTrace* partner = ObjectAt(*this, first->otherStereo);
    if (!partner || partner->stereoMode != 2 || !first->lens || !partner->lens) return 0;
    ObjTrace& a = *first;
    ObjTrace& b = *partner;
    const char* name = a.name.Text();
    if (a.points.empty() || b.points.empty()) {
        CrankMessage("%s: No trackers, please fix or set its solving mode to Disabled", name);
        return 0;
    }
    CrankMessage("%s: Beginning stereo estimation", name);
    LensTrace& L1 = *a.lens;
    LensTrace& L2 = *b.lens;
    if (std::fabs(L1.aspect - L2.aspect) > kAspectSlack) {
        CrankMessage("%s: Aspect ratios must match", name);
        return 0;
    }
    // A moving-object pair takes its rig from its cameras, which must be solved at the start frame.
    const bool moving = a.kind != kKindCamera;
    ObjTrace* cameraA = L1.camTrace;
    ObjTrace* cameraB = L2.camTrace;
    if (moving != (b.kind != kKindCamera) || (moving && (!cameraA || !cameraB))) {
        CrankMessage("%s: Can't locate satisfactory initial frames", name);
        return 0;
    }
    const int frames = std::min(
        {a.nFrames, b.nFrames, static_cast<int>(L1.focal.size()), static_cast<int>(L2.focal.size())});
    if (frames <= 0) {
        CrankMessage("%s: Can't locate satisfactory initial frames", name);
        return 0;
    }

    std::vector<LinkedPair> allPairs;
    AddLinked(a, b.objIndex, true, allPairs);
    AddLinked(b, a.objIndex, false, allPairs);
    const bool startAuto = phase->GetSolverStartAuto(a.objIndex) != 0;
    const bool endAuto = phase->GetSolverEndAuto(a.objIndex) != 0;
    int start = Ordinal(a, phase->GetSolverStartFrame(a.objIndex));
    int end = Ordinal(a, phase->GetSolverEndFrame(a.objIndex));
    if (start >= frames) start = 0;
    end = std::clamp(end, 0, frames - 1);
    if (startAuto && endAuto) {
        start = end = BusiestFrame(a, allPairs);
        if (start < 0 || start >= frames) {
            CrankMessage("%s: Can't locate satisfactory initial frames", name);
            return 0;
        }
        phase->SetSolverStartFrame(a.objIndex, a.frames[start]);
        phase->SetSolverEndFrame(a.objIndex, a.frames[end]);
    } else if (startAuto) {
        start = end;
    } else if (endAuto) {
        end = start;
    }
    if (moving && (!Solved(*cameraA, start) || !Solved(*cameraB, start))) {
        CrankMessage("%s: Can't locate satisfactory initial frames", name);
        return 0;
    }

    SolverLensModel model1, model2;
    phase->GetObjLensModel(L1.camObj, a.frames[start], model1);
    phase->GetObjLensModel(L2.camObj, b.frames[start], model2);
    if (model1.IsDistorted() || model2.IsDistorted())
        CrankMessage("%s: Existing lens distortion will be ignored during Stereo/Stereo seeding.", name);
    const bool zoom1 = L1.lensMode == kLensZoom, zoom2 = L2.lensMode == kLensZoom;
    const bool fixedOrGuess1 = L1.lensMode == kLensFixed || L1.lensMode == kLensGuess;
    const bool fixedOrGuess2 = L2.lensMode == kLensFixed || L2.lensMode == kLensGuess;
    if ((zoom1 && fixedOrGuess2) || (zoom2 && fixedOrGuess1)) {
        CrankMessage("%s: both lenses must be either fixed or zooming.", name);
        return 0;
    }

    const int effort = phase->GetSolverEffort(a.objIndex) != 0 ? 1 : 0;
    const DualFocals focals = ChooseDualFocals(L1, L2, start, effort);
    double directions[3], elevations[3];
    RigRange(L1, kDirection, start, dir_specs, effort, directions);
    RigRange(L1, kElevation, start, elev_specs, effort, elevations);
    ReportStartFrames(*this, a, start, end);
    ShowMessagesNow(phase->owner);

    const int d = L1.dominance >= 0 && L1.dominance <= 3 ? L1.dominance : 0;
    const bool partnerLeads = d == 1 || d == 3;
    DualCranker cranker;
    cranker.effort = effort;
    cranker.inverseAspect = 1 / L1.aspect;
    cranker.sign = partnerLeads ? -1 : 1;
    cranker.halfVergence = d >= 2 ? 0.5 : 0;
    cranker.swapFocals = focals.ofPartner != partnerLeads;
    cranker.ratioFree = focals.ratioFree;
    cranker.movingObjects = moving;
    cranker.fixedFlags = (ChannelFixed(L1, kDirection, start) ? kDualDirection : 0) |
                         (ChannelFixed(L1, kElevation, start) ? kDualElevation : 0);
    const int turns[3] = {kVergence, kTilt, kRoll};
    const int turnBits[3] = {kDualVergence, kDualTilt, kDualRoll};
    for (int k = 0; k < 3; ++k) {
        if (!ChannelFixed(L1, turns[k], start)) continue;
        cranker.channelFixed |= turnBits[k];
        cranker.channelValue[k] = ChannelValue(L1, turns[k], start);
    }

    // The observations come from the links of the eye that is not the reference.
    std::vector<LinkedPair> pairs;
    if (partnerLeads)
        AddLinked(a, b.objIndex, true, pairs);
    else
        AddLinked(b, a.objIndex, false, pairs);
    std::vector<LinkedPair> startPairs;
    for (const LinkedPair& p : pairs) {
        if (!Seen(*p.first, start) || !Seen(*p.partner, start)) continue;
        startPairs.push_back(p);
        p.first->segStart = p.partner->segStart = start;
        AppendRecords(p, start, end, partnerLeads, cranker.records);
    }
    if (startPairs.empty()) return 0;

    ObjTrace* referenceCamera = partnerLeads ? cameraB : cameraA;
    ObjTrace* otherCamera = partnerLeads ? cameraA : cameraB;
    std::vector<DualConfig> grid;
    if (moving) {
        const Rot3& Rr = referenceCamera->rot[start];
        const Vector T = Rr * (otherCamera->pos[start] - referenceCamera->pos[start]);
        const Rot3 R = Rr * Transposed(otherCamera->rot[start]);
        for (double fov : focals.fovDeg)
            grid.push_back(cranker.RigOf(T, R, 1 / std::tan(fov * kRadians / 2), focals.ratio));
    } else {
        for (double dir = directions[0]; dir <= directions[1]; dir += directions[2])
            for (double elev = elevations[0]; elev <= elevations[1]; elev += elevations[2])
                for (double fov : focals.fovDeg)
                    grid.push_back({0, 1, dir * kRadians, elev * kRadians, 0, 0, 0,
                                    1 / std::tan(fov * kRadians / 2), focals.ratio});
    }
    EvalDualConfigTask search(cranker, grid, cancelFlag);
    if (!search.Search() || search.bestIndex < 0 || !(search.best.fom >= 0)) {
        CrankMessage("%s: Aborted estimation", name);
        return 0;
    }
    const DualConfig& best = search.best;
    CrankMessage("%s: Completed point estimation, best fom %lg", name, best.fom);
    if (!moving) {
        DualCranker shot = cranker;
        shot.records.clear();
        for (const LinkedPair& p : pairs) AppendRecords(p, 0, frames - 1, partnerLeads, shot.records);
        const double ratio = OnePlaceRatio(shot, best);
        if (ratio < kSeparatedFit) {
            CrankMessage(
                "%s: %s: the eyes are too close together to separate, the shot fits within %.0f%% "
                "with both at one place",
                name,
                L1.DistanceKeyedAt(start) ? "Keyed interocular distance refused" : "Stereo solve failed",
                100 * (ratio - 1));
            return 0;
        }
    }

    // Points in the reference eye's coordinates, which are the world's; far ones at world size.
    for (const LinkedPair& p : startPairs) {
        const int f = start;
        const QvPoint pa{p.first->U(f), p.first->V(f)}, pb{p.partner->U(f), p.partner->V(f)};
        const bool far = p.first->wantFar != 0;
        Vector X = cranker.Triangulate(best, {partnerLeads ? pb : pa, partnerLeads ? pa : pb, far});
        if (far) X = a.worldSize * vecops::Normalized(X);
        for (PtTrace* t : {p.first, p.partner}) {
            t->cur = X;
            t->active = 1;
        }
    }
    WithdrawFarPoints(startPairs, std::min(kFarLimit, 4 * a.worldSize));

    const double f = best.focal, g = best.focal * best.ratio;
    SettleSeedLens(L1, start, focals.ofPartner ? g : f, SetsFocal(L1, start));
    SettleSeedLens(L2, start, focals.ofPartner ? f : g, SetsFocal(L2, start));
    ObjTrace& reference = partnerLeads ? b : a;
    ObjTrace& other = partnerLeads ? a : b;
    const Rot3 Rt = Transposed(cranker.RigRotation(best));
    const Vector T = cranker.RigCentre(best);
    if (moving) {
        // The shared points are in the reference camera's coordinates at the start frame.
        PlaceSeedObject(reference, *referenceCamera, start, Rot3Identity(), {0, 0, 0});
        PlaceSeedObject(other, *otherCamera, start, Rt, -1 * (Rt * T));
    } else {
        PlaceSeedCamera(reference, start);
        PlaceSeedCamera(other, start, Rt, T);
        FixInitialAlignment(a.objIndex, start);
        FixInitialAlignment(b.objIndex, start);
    }
    a.seedSpan = end >= start ? end - start + 1 : end - start - 1;
    return 1;
}
