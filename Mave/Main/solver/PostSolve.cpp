// The steps after a solve: optional work built on the solution, the tracker selection, the usage
// records and the summary.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/seeding/Autoplace.h"
#include "Mave/Main/seeding/Individualize.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SolveSummary.h"
#include "Mave/Main/solver/SolverRate.h"

namespace {

// Stage switches of the steps.
constexpr int kZWTStage = 1, kIndividualStage = 2, kLightStage = 3, kFlexStage = 4, kTextureStage = 5,
              kCoordinateStage = 6;
constexpr int kPrefSelectAfterSolve = 379;
constexpr int kTrackerRoot = 2, kTrackerOwner = 13;
// Root numbers and field numbers are separate sets: the light root and the light state field are
// both 6 and meet in one GetI call.
constexpr int kLightRoot = 6, kLightPosition = 2, kLightState = 6, kLockedLight = 2;
constexpr int kFlexRoot = 11, kFlexName = 0, kFlexError = 13;

// Places the cameras one by one, each with its own Autoplace. The cancel flag is tested by
// PostSolve before the call and not between objects.
void AssignCoordinateSystems(Crank& run) {
    for (const auto& o : run.objects) {
        if (o->kind != kKindCamera || o->isPassive || o->solveMode == kSolveTripod ||
            o->solveMode == kSolveRefTripod || o->stereoMode == 2)
            continue;
        run.CrankMessage("%s: auto-assigning a coordinate system.", o->name.Text());
        Autoplace placer(run.phase);
        placer.Place(o->objIndex, nullptr, 0);
    }
}

// Solves the zero-weighted trackers of the whole scene, whichever object owns them, and reports
// one combined error.
void UpdateZeroWeighted(Crank& run) {
    Phase* phase = run.phase;
    const QvoI& scene = *phase->owner;
    int n = 0;
    double sum = 0;
    for (int t = 0; t < scene.GetCount(kTrackerRoot); ++t) {
        if (!phase->IsZWT(t)) continue;
        phase->RunZWT(t);
        const int owner = scene.GetI(kTrackerRoot, t, kTrackerOwner);
        const uint64_t dim = phase->owner->GetShotDim(scene.GetI(3, owner, objf::kShot));
        // The low 32 bits of the shot dimension are used as the image width, and half of it turns
        // the tracker error into hpix: an error of 0.001 at width 1920 gives 0.96. The error is
        // read after RunZWT so that it belongs to the new point.
        const double e = phase->GetTrackerError(t) * 0.5 * static_cast<double>(dim & 0xffffffff);
        sum += e * e;
        ++n;
    }
    // The figure is a root mean square over trackers, so errors of 3 and 4 hpix report 3.536.
    // Without a zero-weighted tracker there is no message and no division by zero.
    if (n > 0)
        run.CrankMessage("Updated %d zero-weighted trackers, canary error %.3lf hpix.", n,
                         std::sqrt(sum / n));
}

// The count of mocap objects decides whether to run and fills the message; the solver itself is
// given the whole phase. Run returns the RMS error, so the second message appears once the work
// has ended.
void SolveIndividualTrackers(Crank& run) {
    const int m = static_cast<int>(std::count_if(run.objects.begin(), run.objects.end(),
                                                 [](const auto& o) { return o->solveMode == kSolveMocap; }));
    if (m == 0 || !run.phase->TestSF(kIndividualStage) || *run.cancelFlag) return;
    Individualize solver(run.phase);
    run.CrankMessage("Solving %d objects with individual trackers\n", m);
    run.CrankMessage("RMS error of %.3lf hpix on individual trackers\n", solver.Run(run.cancelFlag));
}

void UpdateLockedLights(Crank& run) {
    QvoI& scene = *run.phase->owner;
    // The indices are collected first so that the message can give the count before the work
    // starts.
    std::vector<int> locked;
    for (int l = 0; l < scene.GetCount(kLightRoot); ++l)
        if (scene.GetI(kLightRoot, l, kLightState) == kLockedLight) locked.push_back(l);
    if (locked.empty()) return;
    run.CrankMessage("Updating %d locked lights.", static_cast<int>(locked.size()));
    for (int l : locked) {
        Vector position{0, 0, 0};
        // The position is written back only on success. On failure the zero vector above never
        // reaches the scene and the light keeps its old position.
        if (scene.CalculateLight(l, -1, position))
            scene.Set(DT_VEC, &position, sizeof position, kLightRoot, l, kLightPosition);
        else
            run.CrankMessage("*** Light %d: its tracker pairs do not place it; it is left where it was.", l);
    }
}

// Solves the flexes in one call, then reports each from the error field stored in the scene. The
// cancel flag is tested before the solve and again before each report line, so a cancel also cuts
// the report short.
void SolveFlexes(Crank& run) {
    QvoI& scene = *run.phase->owner;
    const int n = scene.GetCount(kFlexRoot);
    if (n == 0 || !run.phase->TestSF(kFlexStage) || *run.cancelFlag) return;
    run.CrankMessage("Solving %d flexes.", n);
    run.phase->owner->SolveFlex(-1);
    for (int i = 0; i < n && *run.cancelFlag == 0; ++i) {
        RString name;
        scene.GetRS(name, kFlexRoot, i, kFlexName);
        run.CrankMessage("%s: RMS error of %.3lf hpix\n", name.Text(), scene.GetD(kFlexRoot, i, kFlexError));
    }
}

// Counts list entries, so a tracker listed twice counts twice.
int CountOwnedBy(const QvoI& scene, const std::vector<int>& trackers, int object) {
    return static_cast<int>(std::count_if(trackers.begin(), trackers.end(), [&](int t) {
        return scene.GetI(kTrackerRoot, t, kTrackerOwner) == object;
    }));
}

// Leaves the user with a selection worth looking at, limited to the active object. Which trackers
// these are depends on whether the run was cancelled.
void SelectTrackers(Crank& run) {
    if (!SecureGetI(prefs, kPrefSelectAfterSolve)) return;
    Phase* phase = run.phase;
    const QvoI& scene = *phase->owner;
    const int active = scene.activeObject;
    if (*run.cancelFlag == 0) {
        const std::vector<int>* lists[] = {&run.madeFarTrackers, &run.zwtTrackers, &run.droppedTrackers};
        int counts[3];
        for (int i = 0; i < 3; ++i) counts[i] = CountOwnedBy(scene, *lists[i], active);
        // Returning before ClearSelection keeps the existing selection when the active object has
        // nothing to show.
        if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) return;
        phase->ClearSelection();
        for (const auto* list : lists)
            for (int t : *list)
                if (scene.GetI(kTrackerRoot, t, kTrackerOwner) == active) phase->SetSelected(t, 1);
        run.CrankMessage("Selected %d made-Far, %d made-ZWT, and %d unsolved trackers.", counts[0], counts[1],
                         counts[2]);
        return;
    }
    // After a cancelled run the newly added points are selected instead. The selection is cleared
    // only once a matching object with new points is found, so otherwise it stays as it was.
    int selected = 0;
    for (const auto& o : run.objects) {
        if (o->isPassive || o->objIndex != active || o->newPoints.empty()) continue;
        phase->ClearSelection();
        for (const PtTrace* p : o->newPoints) {
            phase->SetSelected(p->tracker, 1);
            ++selected;
        }
    }
    if (selected > 0) run.CrankMessage("Selected %d recently-added trackers.", selected);
}

void Summarise(Crank& run) {
    // SolverRate is used as seconds per clock tick, hence the multiplication.
    const double seconds = static_cast<double>(SolverClock() - run.startClock) * SolverRate();
    run.CrankMessage("Finished solving, %s.", SolveDurationText(seconds).c_str());
    for (const auto& o : run.objects) {
        // The lens test must come first, because the shot is read through the lens below.
        if (o->solveMode == kSolveDisabled || !o->lens) continue;
        const int bias = run.phase->owner->GetShotEffBiasFrame(o->lens->shot);
        int unsolved = 0;
        const std::string list = UnsolvedFrameList(*o, bias, &unsolved);
        run.CrankMessage("%s: %.4lf hpix; ", o->name.Text(), run.phase->GetSolverSceneError(o->objIndex));
        if (unsolved > 0)
            run.CrankMessage("%s: *** %d UNSOLVED FRAMES: %s", o->name.Text(), unsolved, list.c_str());
    }
}

void RecomputeTextures(Crank& run) {
    run.CrankMessage("Recomputing textures...");
    // ComputeTextures gets the address to report through; the result here is judged by its return
    // value alone, where nonzero means completed.
    double volatile progress = 0;
    run.CrankMessage(ComputeTextures(run.phase->owner, -1, run.cancelFlag, &progress) != 0
                         ? "Texture recomputation completed."
                         : "Texture recomputation cancelled.");
}

}  // namespace

// Runs the steps in a fixed order, each behind its stage switch and the cancel flag; the
// individual-tracker and flex steps make both tests themselves. The flag is read anew before each
// of them, so a cancel during one step skips the optional ones that follow.
void Crank::PostSolve() {
    if (phase->TestSF(kCoordinateStage) && *cancelFlag == 0) AssignCoordinateSystems(*this);
    if (*cancelFlag == 0 && phase->TestSF(kZWTStage)) UpdateZeroWeighted(*this);
    SolveIndividualTrackers(*this);
    if (phase->TestSF(kLightStage) && *cancelFlag == 0) UpdateLockedLights(*this);
    SolveFlexes(*this);
    if (phase->TestSF(kTextureStage) && *cancelFlag == 0) RecomputeTextures(*this);
    // From here on the steps run after a cancel too: SelectTrackers chooses its list by the flag,
    // and the analytics and summary are still produced.
    SelectTrackers(*this);
    CreateAnalytics(phase);
    Summarise(*this);
}
