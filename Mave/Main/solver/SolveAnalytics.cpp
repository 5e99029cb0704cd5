// The usage records that describe a finished solve: what was solved, in which modes, and how.

#include <algorithm>

#include "Mave/Main/prefs/AnaLytics.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SolverRate.h"

namespace {

// Each table is indexed by the integer the trace stores, so the order of the strings carries the
// meaning: lensMode 2 is written as Zoom, and a name inserted in the middle would relabel those
// after it.
const char* const kLensModeNames[] = {"Known", "Fixed", "Zoom", "Guess"};
const char* const kStereoSideNames[] = {"no", "Left", "Right"};
const char* const kObjectTypeNames[] = {"Camera", "ObjInCam", "ObjInWld"};
const char* const solver_seed_dir_name[] = {"Undirected", "Left",    "Right",    "Upwards",
                                            "Downwards",  "Push In", "Pull Back"};

// N is deduced from the table itself, so the bounds check follows a table that grows. With the
// three stereo names, index 2 gives Right, while 3 or -1 gives outOfRange.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int index, const char* outOfRange) {
    return index >= 0 && index < static_cast<int>(N) ? names[index] : outOfRange;
}

const char* YesNo(bool v) { return v ? "yes" : "no"; }

// Hands pred the point itself, not the pointer to it, so o.points must hold no null entry.
template <class Pred>
int CountPoints(const ObjTrace& o, Pred pred) {
    return static_cast<int>(
        std::count_if(o.points.begin(), o.points.end(), [&](const auto& p) { return pred(*p); }));
}

// Reads the camera's name without a check, so lens.camTrace must not be null; AnalyticsRecords
// skips lenses that have none.
Lytic LensRecord(const LensTrace& lens, int solveId, int totalIterations, double runtime) {
    Lytic r;
    const char* camera = lens.camTrace->name.Text();
    r.Add("SolveID", solveId);
    r.Add("CameraName", camera);
    r.Add("Mode", NameOf(kLensModeNames, lens.lensMode, "Unknown?"));
    const char* model = LensModelName(lens.advLensType);
    r.Add("Model", model ? model : "");
    r.Add("Stereo", NameOf(kStereoSideNames, lens.stereoSide, "Unknown?"));
    r.Add("Survey", YesNo(lens.isSurvey));
    r.Add("VR360", YesNo(lens.is360VR));
    r.Add("FOVLocks", YesNo(!lens.fovLockData.empty()));
    // Counts the coefficients by mode and leaves out modes with none: modes 1, 1 and 3 add
    // FixedParams 2 and AnimFrmParams 1. A missing key therefore means zero.
    if (lens.nCoeffs != 0) {
        static const char* const kModeKeys[] = {"KnownParams", "FixedParams", "AnimKeyParams",
                                                "AnimFrmParams"};
        for (int mode = 0; mode < 4; ++mode) {
            const int n = static_cast<int>(std::count_if(lens.coeffs.begin(), lens.coeffs.end(),
                                                         [&](const auto& c) { return c->mode == mode; }));
            if (n != 0) r.Add(kModeKeys[mode], n);
        }
    }
    r.Add("AnamorphicDistance", YesNo(lens.anamorphTrace != nullptr));
    r.Add("AnimatedDistortion", YesNo(lens.animatedDistortion));
    // Side 1 is Left in kStereoSideNames, so a right lens's record lacks these settings.
    if (lens.stereoSide == 1) {
        r.Add("CameraName", camera);
        r.Add("Dominance", lens.dominance);
        r.Add("IdentiWeight", lens.identiWeight, "%.10g");
        r.Add("StereoConstraints", lens.stereoConstraints);
        r.Add("IODhold", YesNo(!lens.iodHold.empty()));
        r.Add("Verghold", YesNo(!lens.vergHold.empty()));
    }
    // Both values cover the whole run and repeat in each lens record, so adding them up over a
    // run's lenses counts the run more than once.
    r.Add("TotalIterations", totalIterations);
    r.Add("Runtime", runtime, "%.10g");
    return r;
}

Lytic ObjectRecord(Phase* phase, const ObjTrace& o, int solveId) {
    Lytic r;
    r.Add("SolveID", solveId);
    r.Add("ObjectName", o.name.Text());
    r.Add("Type", NameOf(kObjectTypeNames, o.kind, "Unknown?"));
    // A disabled object is not asked for its error and gets 0.000, so a zero here does not by
    // itself mean a perfect fit.
    r.Add("HpixErr", o.origSolveMode != kSolveDisabled ? phase->GetSolverSceneError(o.objIndex) : 0.0,
          "%.3f");
    r.Add("SolveMode", NameOf(short_solver_mode_name, o.origSolveMode, ""));
    r.Add("DirSeedMd", NameOf(solver_seed_dir_name, phase->GetSolverAutoMode(o.objIndex), ""));
    r.Add("Tripod", YesNo(o.isTripod));
    r.Add("Independent", YesNo(o.independent));
    r.Add("NoFarCvt", YesNo(o.noFarConvert));
    r.Add("PathLocks", YesNo(!o.lockBits.empty()));
    r.Add("DistanceLocks", YesNo(!o.hardDistance.empty()));
    r.Add("FrozenFrames", YesNo(!o.frozenFrame.empty()));
    r.Add("HoldFrames", YesNo(!o.holdFrame.empty()));
    r.Add("Solved", YesNo(o.isSolved));
    // These counts are independent and may overlap: a point that is both far and a seed is counted
    // under both keys.
    r.Add("FarTrackers", CountPoints(o, [](const PtTrace& p) { return p.wantFar != 0; }));
    r.Add("SeedTrackers", CountPoints(o, [](const PtTrace& p) { return p.isSeed != 0; }));
    r.Add("ConstrainedTrk", CountPoints(o, [](const PtTrace& p) { return p.axisLock != 0; }));
    // A nonzero linkDist makes a link a distance constraint, and a zero one makes it a plain link
    // counted under LinkedTrk. A point with linkTrace is thus counted under exactly one of the two
    // keys.
    r.Add("TrkDistanceCns", CountPoints(o, [](const PtTrace& p) { return p.linkTrace && p.linkDist != 0; }));
    r.Add("PeggedTrk", CountPoints(o, [](const PtTrace& p) { return p.pegLock != 0; }));
    r.Add("LinkedTrk", CountPoints(o, [](const PtTrace& p) { return p.linkTrace && p.linkDist == 0; }));
    r.Add("PolarizedTrk", CountPoints(o, [](const PtTrace& p) { return p.polarity != 0; }));
    r.Add("DisabledTrk", CountPoints(o, [](const PtTrace& p) { return p.isDisabled != 0; }));
    r.Add("FillerTrk", CountPoints(o, [](const PtTrace& p) { return p.isFiller != 0; }));
    r.Add("SolvedTrks", o.bundlePoints);
    r.Add("UnsolvedTrks", o.nPoints - o.bundlePoints);
    r.Add("SolvedFrms", o.bundleFrames);
    r.Add("UnsolvedFrms", o.nFrames - o.bundleFrames);
    return r;
}

}  // namespace

// Each call takes a new solve id, shared by all the records it returns, so calling it twice for
// one solve would report two solves. The runtime runs from startClock to this call.
std::vector<std::pair<const char*, Lytic>> Crank::AnalyticsRecords(Phase* ph) {
    const double runtime = static_cast<double>(SolverClock() - startClock) * SolverRate();
    const int solveId = ++solver_id_counter;
    std::vector<std::pair<const char*, Lytic>> records;
    for (const auto& lens : lenses) {
        // Skipping the lens also skips the objects on it, since their records are made further
        // down in the same pass.
        if (!lens->camTrace || lens->camTrace->origPassive) continue;
        records.emplace_back("SolveLens", LensRecord(*lens, solveId, totalIterations, runtime));
        // Objects follow the record of their lens; an object without a lens gets no record.
        for (const auto& o : objects)
            if (o->lens == lens.get()) records.emplace_back("SolveObj", ObjectRecord(ph, *o, solveId));
    }
    return records;
}

void Crank::CreateAnalytics(Phase* ph) {
    for (const auto& [name, record] : AnalyticsRecords(ph)) analytics.AddRecord(name, record, nullptr);
}
