/*
 * Prepares a two-frame seed and writes its outcome back. Locks may swap the start frames, so they
 * are settled before focal factors are chosen and before shared trackers are undistorted with
 * those factors. The resulting pairs refer to trackers by index, so the object's list must keep
 * its order until WriteSeedPoints has run. Points, lens and camera are then stored and flagged
 * active, with the counters kept in step.
 */
#include "Mave/Main/seeding/SeedStart.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/SharedTrackers.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Rin/Clock.h"
#include "Rin/Message.h"

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr unsigned kShowMessagesNow = 3856;

enum CalcBits : int { kCalcDistortion = 1, kCalcCubic = 2, kCalcQuartic = 4, kCalcCentre = 8 };

// Counts a frame only when its flag goes from 0 to 1, so repeated calls keep count equal to the
// number of set flags. Frames out of range are ignored.
void SetFlag(std::vector<uint8_t>& flags, int& count, int frame) {
    if (frame < 0 || frame >= static_cast<int>(flags.size()) || flags[frame]) return;
    flags[frame] = 1;
    ++count;
}

// The focal factor is the reciprocal of the half angle's tangent: 1 gives 90 degrees.
double FovDegOf(double focal) { return 2 * std::atan(1 / focal) * kDegrees; }

}  // namespace

ObjTrace* SeedObject(Crank& run, int obj) {
    ObjTrace* o = ObjectAt(run, obj);
    if (!o || !o->lens) return nullptr;
    if (!o->points.empty()) return o;
    run.CrankMessage("%s: No trackers, please fix or set its solving mode to Disabled", o->name.Text());
    return nullptr;
}

bool IsFocalLocked(const LensTrace& lens, int frame) {
    // A lock value of 0, or a frame past the end of the lock data, reads as unlocked.
    return frame >= 0 && frame < static_cast<int>(lens.fovLockData.size()) && lens.fovLockData[frame] != 0;
}

void ApplyLockedFocals(LensTrace& lens, int& first, int& second) {
    if (lens.fovLockData.empty()) return;
    // first and second are references, so the caller sees the swap and must use the new order from
    // here on.
    if (IsFocalLocked(lens, second) && !IsFocalLocked(lens, first)) std::swap(first, second);
    // Focal values are stored as factors of focalScale: a lock of 2.4 with a scale of 2 stores
    // 1.2, and their product restores 2.4.
    for (int frame : {first, second})
        if (IsFocalLocked(lens, frame)) lens.focal[frame] = lens.fovLockData[frame] / lens.focalScale;
}

SolverLensEngine SeedLensEngine(Phase* phase, const LensTrace& lens, int frame) {
    SolverLensEngine engine = BuildFrameLens(lens, frame);
    SolverLensModel m = engine.model;
    const int calc = phase->GetObjCalcDistort(lens.camObj);
    if (calc & kCalcDistortion) m.k = 0;
    if (calc & kCalcCubic) m.cubic = 0;
    if (calc & kCalcQuartic) m.quartic = 0;
    if (calc & kCalcCentre) m.centerX = m.centerY = 0;
    const int identity = engine.identity;
    engine.Build(m, lens.aspect);
    // The zeroed terms belong to the classic model, so other types get their earlier identity flag
    // back, while a classic lens keeps the value it has after the rebuild.
    if (m.type != kLensClassic) engine.identity = identity;
    return engine;
}

SeedFocals ChooseSeedFocals(const LensTrace& lens, int first, int second, bool activeCounts,
                            const std::vector<double>& searchList) {
    SeedFocals s;
    if (lens.lensMode == kLensKnown || IsFocalLocked(lens, first) ||
        (activeCounts && lens.nFocalActive > 0)) {
        // A single candidate angle means no search. With focalScale 2 and factors 1 and 1.5, f1 is
        // 2, zoom 1.5 and f2 3.
        s.f1 = lens.focalScale * lens.focal[first];
        s.fovDeg = {FovDegOf(s.f1)};
        // When the lens has locks but the second frame is not locked, its factor is not used and
        // zoom stays 1. The zero test protects the division.
        if ((lens.fovLockData.empty() || IsFocalLocked(lens, second)) && lens.focal[first] != 0)
            s.zoom = lens.focal[second] / lens.focal[first];
        s.f2 = s.f1 * s.zoom;
    } else if (lens.lensMode == kLensGuess) {
        s.f1 = s.f2 = lens.seedFocal;
        s.fovDeg = {FovDegOf(lens.seedFocal)};
    } else {
        // f1, f2 and zoom keep their default of 1 here.
        s.fovDeg = searchList;
    }
    return s;
}

SeedPairs GatherSeedPairs(const ObjTrace& o, int first, int second, const SolverLensEngine& engine, double f1,
                          double f2) {
    SeedPairs pairs;
    for (int i = 0; i < static_cast<int>(o.points.size()); ++i) {
        const PtTrace& t = *o.points[i];
        if (!SeenAtBoth(t, first, second)) continue;
        // The four arrays grow together, so index j means the same tracker in each.
        pairs.first.push_back(Undistort(engine, {t.U(first), t.V(first)}, f1));
        pairs.second.push_back(Undistort(engine, {t.U(second), t.V(second)}, f2));
        pairs.isFar.push_back(t.wantFar ? 1 : 0);
        pairs.tracker.push_back(i);
    }
    return pairs;
}

void ShowMessagesNow(QvoI* app) {
    if (!app || !app->mainWindow) return;
    // SendMessage returns after the window has handled the message. The lock is taken afterwards,
    // so it is not held while the window's handler runs, and the time stored marks the end of the
    // display.
    SendMessage(app->mainWindow, kShowMessagesNow, 0, 0);
    _LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::lock_guard<std::recursive_mutex> lock(app->messageLock);
    app->lastNotifyCount = now.QuadPart;
}

void ReportStartFrames(Crank& run, const ObjTrace& o, int first, int second) {
    const int bias = run.phase->owner->GetShotEffBiasFrame(o.lens->shot);
    char a[16], b[16];
    snprintf(a, sizeof a, "%d", o.frames[first] + bias);
    snprintf(b, sizeof b, "%d", o.frames[second] + bias);
    run.CrankMessage("%s: Using frames %s and %s for starters", o.name.Text(), a, b);
}

void WriteSeedPoints(ObjTrace& o, const SeedPairs& pairs, const std::vector<Vector>& points, int first) {
    // The shorter of the two lists sets the limit; trackers beyond it keep their state.
    for (int j = 0; j < pairs.Count() && j < static_cast<int>(points.size()); ++j) {
        PtTrace& t = *o.points[pairs.tracker[j]];
        t.cur = points[j];
        t.active = 1;
        t.segStart = first;
    }
}

void SettleSeedLens(LensTrace& lens, int frame, double focal, bool setsFocal) {
    if (setsFocal) {
        // The effective focal value is focalScale times the frame's factor, so a factor of 1 makes
        // it exactly focal.
        lens.focalScale = focal;
        lens.focal[frame] = 1;
    }
    SetFlag(lens.focalActive, lens.nFocalActive, frame);
    lens.ActivateTracks(frame);
}

void PlaceSeedCamera(ObjTrace& o, int frame, const Rot3& rot, const Vector& centre) {
    o.pos[frame] = centre;
    o.rot[frame] = rot;
    SetFlag(o.frameActive, o.nActiveFrames, frame);
}
