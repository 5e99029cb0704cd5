// Crank::TripodStart: the seed of a camera in solve mode Tripod.

#include <cmath>
#include <cstdio>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/FarCranker.h"
#include "Mave/Main/seeding/MinimiseFrom.h"
#include "Mave/Main/seeding/SeedGeometry.h"
#include "Mave/Main/seeding/VRDirection.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kNoFit = 1e30;
constexpr double kNoTracker = 2e30;
const std::vector<double> fov_list_more = {2.5, 5, 10, 15, 20, 30, 40, 50, 60, 80, 90};
const std::vector<double> fov_list_less = {10, 25, 30, 40, 65};
const double kVRFocal = 1 / std::tan(22.5 * kRadians);  // a 45-degree field of view

// Makes every tracker of the object far, in the trace and in the scene.
void MakeAllFar(Phase* phase, ObjTrace& o) {
    for (auto& t : o.points) {
        if (t->wantFar) continue;
        t->wantFar = 1;
        phase->SetTrackerWantFar(t->tracker, 1);
    }
}

// The rotation with columns d, the unit part of toward perpendicular to d, and their cross product (d a
// unit vector); another perpendicular when toward is parallel to d.
Rot3 FrameOf(const Vector& d, const Vector& toward) {
    Vector side = toward - vecops::Dot(toward, d) * d;
    if (vecops::Length(side) < 1e-12)
        side = vecops::Cross(d, std::fabs(d.y) < 0.9 ? Vector{0, 1, 0} : Vector{1, 0, 0});
    side = vecops::Normalized(side);
    const Vector third = vecops::Cross(d, side);
    return {{{d.x, side.x, third.x}, {d.y, side.y, third.y}, {d.z, side.z, third.z}}};
}

// The start orientation of a candidate: carries tracker c's first-frame ray onto its second-frame ray and
// turns about it so that tracker a's rays come as close as they can.
void StartOrientation(const FarCranker& cranker, int c, int a, AutoConfig& config) {
    const SeedPairs& p = cranker.pairs;
    const double f = config.focal, f2 = config.focal * config.zoom, ia = cranker.inverseAspect;
    auto ray = [ia](const QvPoint& q, double focal) {
        return vecops::Normalized(SeedRay(q.x, q.y * ia, focal));
    };
    const Rot3 from = FrameOf(ray(p.first[c], f), ray(p.first[a], f));
    const Rot3 to = FrameOf(ray(p.second[c], f2), ray(p.second[a], f2));
    SeedAngles(to * Transposed(from), config.tilt, config.pan, config.roll);
}

// The distance between trackers c and a at one frame, x measured in units of the image height.
double Spread(const QvPoint& c, const QvPoint& a, double aspect) {
    return std::hypot((c.x - a.x) * aspect, c.y - a.y);
}

// Refines one field-of-view candidate from its start orientation.
AutoConfig TryFieldOfView(FarCranker& cranker, double fovDeg, double zoom) {
    AutoConfig config{0, 0, 0, 0, 0, 0, 1 / std::tan(fovDeg * kRadians / 2), zoom};
    const SeedPairs& p = cranker.pairs;
    if (p.Count() == 0) {
        config.fom = kNoTracker;
        return config;
    }
    int c = 0, a = 0;
    for (int j = 1; j < p.Count(); ++j) {
        if (p.first[j].x < p.first[c].x) c = j;
        if (p.first[j].x > p.first[a].x) a = j;
    }
    const double spread = Spread(p.first[c], p.first[a], cranker.aspect);
    if (cranker.zoomFree && spread > 0)
        config.zoom = Spread(p.second[c], p.second[a], cranker.aspect) / spread;
    StartOrientation(cranker, c, a, config);
    config.fom = cranker.Eval(config);
    if (config.fom > kNoFit) return config;
    FarMet refine(cranker, config);
    double v[4] = {config.tilt, config.pan, config.roll, config.zoom};
    config.fom = MinimiseFrom(refine, v);
    return WithRotation(config, v, refine.n);
}

}  // namespace

bool Crank::TripodStart(int obj) {
    ObjTrace* found = SeedObject(*this, obj);
    if (!found) return false;
    ObjTrace& o = *found;
    LensTrace& L = *o.lens;
    const char* name = o.name.Text();
    CrankMessage("%s: Beginning tripod estimation", name);
    if (L.is360VR) {
        // One frame, the one that sees the most tracker weight, without any search.
        int start = -1;
        double most = 0;
        for (int f = 0; f < o.nFrames; ++f) {
            double sum = 0;
            for (const auto& t : o.points) sum += UsableWeight(t->Weight(f)) ? t->Weight(f) : 0;
            if (sum > most) {
                most = sum;
                start = f;
            }
        }
        if (start < 0) {
            CrankMessage("%s: No valid trackers? Can't solve.", name);
            return false;
        }
        char shown[16];
        snprintf(shown, sizeof shown, "%d", o.frames[start] + phase->owner->GetShotEffBiasFrame(L.shot));
        CrankMessage("%s: Using frame %s for starting", name, shown);
        const int end = start + 1 < o.nFrames ? start + 1 : start > 0 ? start - 1 : start;
        phase->SetSolverStartFrame(o.objIndex, o.frames[start]);
        phase->SetSolverEndFrame(o.objIndex, o.frames[end]);
        MakeAllFar(phase, o);
        for (auto& t : o.points) {
            if (!UsableWeight(t->Weight(start))) continue;
            t->cur = o.worldSize * VRDirection(t->U(start), t->V(start));
            t->active = 1;
            t->segStart = start;
        }
        SettleSeedLens(L, start, kVRFocal, true);
        PlaceSeedCamera(o, start);
        FixInitialAlignment(obj, start);
        return true;
    }

    int first = 0, second = 0;
    if (!AutoFrameSelect(obj, first, second) || first == second) {
        CrankMessage("%s: Can't locate satisfactory starting frames", name);
        return false;
    }
    ReportStartFrames(*this, o, first, second);
    ApplyLockedFocals(L, first, second);
    FarCranker cranker;
    cranker.zoomFree = L.lensMode == kLensZoom && !(IsFocalLocked(L, first) && IsFocalLocked(L, second));
    cranker.aspect = L.aspect;
    cranker.inverseAspect = 1 / L.aspect;
    cranker.worldSize = o.worldSize;
    const bool effort = phase->GetSolverEffort(o.objIndex) != 0;
    const SolverLensEngine engine = SeedLensEngine(phase, L, first);
    const SeedFocals focals =
        ChooseSeedFocals(L, first, second, false, effort ? fov_list_more : fov_list_less);
    MakeAllFar(phase, o);
    cranker.pairs = GatherSeedPairs(o, first, second, engine, focals.f1, focals.f2);

    AutoConfig best{};
    best.fom = kNoFit;
    for (double fov : focals.fovDeg) {
        const AutoConfig c = TryFieldOfView(cranker, fov, focals.zoom);
        if (c.fom < best.fom) best = c;
    }
    if (!(best.fom < kNoFit)) {
        CrankMessage("%s: Can't locate satisfactory initial configuration", name);
        CrankMessage("Are there enough trackers?");
        return false;
    }
    cranker.Eval(best);
    WriteSeedPoints(o, cranker.pairs, cranker.points, first);
    CrankMessage("%s: Completed point estimation, best fom %lg", name, best.fom);
    const bool setsFocal = L.lensMode == kLensFixed || L.lensMode == kLensGuess ||
                           (L.lensMode == kLensZoom && !IsFocalLocked(L, first));
    SettleSeedLens(L, first, best.focal, setsFocal);
    PlaceSeedCamera(o, first);
    FixInitialAlignment(obj, first);
    return true;
}
