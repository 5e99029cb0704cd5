// Crank::AutoStart: the seed of an object in solve mode Auto.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/EvalConfigTask.h"
#include "Mave/Main/seeding/PlaneReading.h"
#include "Mave/Main/seeding/SeedGeometry.h"
#include "Mave/Main/solver/Phase.h"
#include "Rin/Clock.h"
#include "Rin/Message.h"

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr int kHintUpwards = 3, kHintDownwards = 4, kHints = 7;

// Heading (start, end, step) in degrees by direction hint + 7·effort + 14·360VR.
constexpr double head_specs[28][3] = {
    {0, 340, 20}, {135, 225, 15}, {-45, 45, 15}, {45, 135, 15}, {225, 315, 15}, {225, 315, 15}, {45, 135, 15},
    {0, 345, 15}, {132, 228, 12}, {-48, 48, 12}, {42, 138, 12}, {222, 318, 12}, {222, 318, 12}, {42, 138, 12},
    {0, 345, 15}, {132, 228, 12}, {-48, 48, 12}, {42, 138, 12}, {222, 318, 12}, {222, 318, 12}, {42, 138, 12},
    {0, 350, 10}, {132, 228, 8},  {-48, 48, 8},  {42, 138, 8},  {222, 318, 8},  {222, 318, 8},  {42, 138, 8},
};
// Altitude (start, end, step) in degrees by effort + 2·360VR.
constexpr double alt_specs[4][3] = {{-45, 45, 15}, {-48, 48, 12}, {-60, 60, 12}, {-60, 60, 10}};
const std::vector<double> fov_list_more = {2.5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};
const std::vector<double> fov_list_less = {10, 15, 20, 30, 40, 50, 60, 80};
constexpr double kVRFovDeg = 45;

constexpr double kEdgeOn = 0.1;  // |X̂·T| below which a point lies nearly along the baseline
constexpr double kFarLimit = 80;
constexpr int kKeptPoints = 12;
// A plane's flipped reading that fits the start frames within twice the best's figure of merit (plus a
// twentieth of a pixel on a 1920-wide image) is as good a reading of them.
constexpr double kTwinFit = 2, kTwinSlack = 5e-5;
// The twin wins on the frames walked from both readings, at least ten, when its squared error there is
// the lower: with a known focal the wrong reading fits them several times worse, with a focal the seeding
// sets by some tens of percent.
constexpr int kTwinFrames = 10;

// Withdraws the points of shared trackers that lie nearly along the baseline T or very far: at most
// min(n/2, n − 12) of them, the most doubtful first. A withdrawn tracker is estimated later by growth.
void WithdrawDoubtfulPoints(ObjTrace& o, const AutoCranker& c, const Vector& T) {
    struct Doubt {
        int j;
        double weight;
    };
    std::vector<Doubt> doubts;
    const int n = c.pairs.Count();
    for (int j = 0; j < n; ++j) {
        const PtTrace& t = *o.points[c.pairs.tracker[j]];
        if (t.wantFar || (t.axisLock & 7) || t.linkTrace) continue;
        const Vector& X = c.points[j];
        const double along = std::fabs(vecops::Dot(vecops::Normalized(X), T));
        if (along < kEdgeOn)
            doubts.push_back({j, 1 / (along + 0.0001)});
        else if (vecops::Length(X) > std::min(kFarLimit, 4 * o.worldSize))
            doubts.push_back({j, vecops::Length(X)});
    }
    const size_t most = static_cast<size_t>(
        std::min(static_cast<int>(std::nearbyint(n / 2.0)), std::max(n - kKeptPoints, 0)));
    if (doubts.size() > most) {
        std::stable_sort(doubts.begin(), doubts.end(),
                         [](const Doubt& a, const Doubt& b) { return a.weight > b.weight; });
        doubts.resize(most);
    }
    for (const Doubt& d : doubts) {
        PtTrace& t = *o.points[c.pairs.tracker[d.j]];
        t.active = 0;
        t.segStart = -1;
    }
}

// The frames walked from the seed of config (its points written, the first start frame's camera placed and
// the lens set to its focal factor when the seeding sets it): per frame its RMS error, −1 where not reached.
std::vector<double> WalkErrorsOf(Crank& run, int obj, int first, AutoCranker& cranker,
                                 const AutoConfig& config, bool setsFocal) {
    ObjTrace& o = *run.objects[obj];
    LensTrace& L = *o.lens;
    const double focalScale = L.focalScale, focal = L.focal[first];
    if (setsFocal) {
        L.focalScale = config.focal;
        L.focal[first] = 1;
    }
    cranker.Eval(config, 0);
    WriteSeedPoints(o, cranker.pairs, cranker.points, first);
    PlaceSeedCamera(o, first);
    std::vector<double> errors = SeedWalkErrors(run, obj, first);
    L.focalScale = focalScale;
    L.focal[first] = focal;
    return errors;
}

// Two views of points on one plane fit a flipped reading as well as the true one. When the search's best
// has such a twin that fits the start frames about as well, the twin wins when the frames that growth
// would add next, walked from either reading, fit it better.
AutoConfig TruePlaneReading(Crank& run, int obj, int first, AutoCranker& cranker, const AutoConfig& best,
                            bool setsFocal) {
    if (cranker.is360VR) return best;
    cranker.Eval(best, 0);
    AutoConfig other;
    if (!OtherPlaneReading(best, cranker.horizontalHint, cranker.points, cranker.pairs.isFar, other))
        return best;
    cranker.RefineWhole(&other);
    if (!(other.fom <= kTwinFit * best.fom + kTwinSlack)) return best;
    const std::vector<double> mine = WalkErrorsOf(run, obj, first, cranker, best, setsFocal);
    const std::vector<double> twin = WalkErrorsOf(run, obj, first, cranker, other, setsFocal);
    double mineSum = 0, twinSum = 0;
    int common = 0;
    for (size_t f = 0; f < mine.size(); ++f)
        if (mine[f] >= 0 && twin[f] >= 0) {
            mineSum += mine[f] * mine[f];
            twinSum += twin[f] * twin[f];
            ++common;
        }
    return common >= kTwinFrames && twinSum < mineSum ? other : best;
}

}  // namespace

bool Crank::AutoStart(int obj) {
    ObjTrace* found = SeedObject(*this, obj);
    if (!found) return false;
    ObjTrace& o = *found;
    LensTrace& L = *o.lens;
    const char* name = o.name.Text();
    CrankMessage("%s: Beginning automatic estimation", name);
    int first = 0, second = 0;
    if (!AutoFrameSelect(obj, first, second) || first == second) {
        CrankMessage("%s: Can't locate satisfactory initial frames", name);
        if (wantConstraints) {
            CrankMessage("%s: Probably your constraints can not be satisfied", name);
            CrankMessage("%s: with the initial solution. Turn off Constraints,", name);
            CrankMessage("%s: solve, turn Constraints on, and refine.", name);
        }
        return false;
    }
    ReportStartFrames(*this, o, first, second);
    ShowMessagesNow(phase->owner);
    ApplyLockedFocals(L, first, second);

    AutoCranker cranker;
    const int hint = phase->GetSolverAutoMode(o.objIndex);
    const int effort = phase->GetSolverEffort(o.objIndex) != 0 ? 1 : 0;
    const int vr = L.is360VR ? 1 : 0;
    cranker.horizontalHint = hint != kHintUpwards && hint != kHintDownwards;
    cranker.zoomFree = L.lensMode == kLensZoom && !(IsFocalLocked(L, first) && IsFocalLocked(L, second));
    cranker.is360VR = vr != 0;
    cranker.aspect = L.aspect;
    cranker.inverseAspect = 1 / L.aspect;
    const SolverLensEngine engine = SeedLensEngine(phase, L, first);
    SeedFocals focals;
    if (vr) {
        focals.fovDeg = {kVRFovDeg};
    } else {
        focals = ChooseSeedFocals(L, first, second, true, effort ? fov_list_more : fov_list_less);
    }
    cranker.pairs = GatherSeedPairs(o, first, second, engine, focals.f1, focals.f2);
    if (cranker.pairs.Count() == 0) {
        CrankMessage("%s: Can't locate satisfactory initial frames", name);
        return false;
    }

    // A hint outside the known ones searches undirected.
    const double* heading =
        head_specs[(hint >= 0 && hint < kHints ? hint : 0) + kHints * effort + 2 * kHints * vr];
    const double* altitude = alt_specs[effort + 2 * vr];
    std::vector<AutoConfig> grid;
    for (double h = heading[0]; h <= heading[1]; h += heading[2])
        for (double a = altitude[0]; a <= altitude[1]; a += altitude[2])
            for (double fov : focals.fovDeg)
                grid.push_back(
                    {0, h * kRadians, a * kRadians, 0, 0, 0, 1 / std::tan(fov * kRadians / 2), focals.zoom});

    EvalConfigTask search(cranker, grid, cancelFlag);
    if (!search.Search()) {
        CrankMessage("%s: Aborted estimation", name);
        return false;
    }
    if (search.bestIndex < 0) {
        CrankMessage("%s: Can't locate satisfactory initial frames", name);
        return false;
    }
    const bool setsFocal = L.lensMode == kLensFixed || L.lensMode == kLensGuess ||
                           (L.lensMode == kLensZoom && !IsFocalLocked(L, first));
    const AutoConfig best = TruePlaneReading(*this, obj, first, cranker, search.best, setsFocal);
    CrankMessage("%s: Completed point estimation, best fom %lg", name, cranker.Eval(best, 0));

    WriteSeedPoints(o, cranker.pairs, cranker.points, first);
    WithdrawDoubtfulPoints(o, cranker, SeedBaseline(best, cranker.horizontalHint));
    SettleSeedLens(L, first, best.focal, setsFocal);
    PlaceSeedCamera(o, first);
    FixInitialAlignment(obj, first);
    AntiPolish(obj, first);
    o.seedSpan = second > first ? second - first + 1 : second - first - 1;
    return true;
}
