// Writing what a solve found about each camera's lens: classic terms or advanced coefficients,
// anamorphic distance, rolling shutter, field of view and stereo rig values.

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr double kPlaceholderFov = 0.7853981633974483;  // 45 degrees
constexpr int kFovNotValid = 0, kFovSolved = 2;
constexpr int kShotFrameCount = 68, kShotFieldMode = 6;
constexpr int kPathFilterStage = 7;
constexpr int kStereoChannels = 6;
constexpr int kChanSolvedFixed = 2;

// The true focal value is the product of the shared scale and the per-frame factor, so neither
// means anything alone. A product of 1 gives 2·atan(1), or 90 degrees; the result is in radians.
double FovOf(const LensTrace& lens, int k) { return 2 * std::atan(1 / (lens.focalScale * lens.focal[k])); }

// Writes only the terms flagged as solved, so a term held at a known value is not overwritten.
void WriteClassic(Phase* phase, const LensTrace& lens) {
    const int cam = lens.camObj;
    const SolverLensModel& m = lens.model;
    if (lens.solveClassic[0]) phase->SetObjDistort(cam, m.k);
    if (lens.solveClassic[1]) phase->SetObjCubic(cam, m.cubic);
    if (lens.solveClassic[2]) phase->SetObjQuartic(cam, m.quartic);
    if (lens.solveClassic[3]) phase->SetObjLensCenter(cam, {m.centerX, m.centerY});
    // The model holds e·|e|; the scene holds e.
    if (lens.solveClassic[4])
        phase->SetObjEccentricity(cam, std::copysign(std::sqrt(std::fabs(m.eccentricity)), m.eccentricity));
    if (lens.solveClassic[5]) phase->SetObjSquashSlope(cam, m.squeeze);
    // Turns a distance into an angle as FovOf does: a distance of 1 becomes 90 degrees.
    if (lens.solveClassic[6]) phase->SetObjSquashFOV(cam, 2 * std::atan(1 / m.anamorphicDistance));
}

// A track's solved keys or per-frame values through reset and set; known and ignored tracks write
// nothing.
template <class Reset, class Set>
void WriteTrack(const LensTrace& lens, const ParmTrace& track, Reset reset, Set set) {
    // A fixed value travels as keys too, so both modes share this path. Resetting first keeps keys
    // from an earlier solve from mixing with the new ones.
    if (track.mode == kParmFixed || track.mode == kParmKeyed) {
        reset();
        for (const ParmKey& key : track.keys) set(key.frame, key.value);
    } else if (track.mode == kParmPerFrame) {
        reset();
        for (int k = 0; k < lens.nFrames; ++k)
            if (lens.focalActive[k]) set(lens.frames[k], track.Value(k));
    }
}

void WriteAdvanced(Phase* phase, const LensTrace& lens) {
    const int cam = lens.camObj;
    // The position i doubles as the parameter number, so reordering coeffs would write values to
    // the wrong parameters.
    for (int i = 0; i < static_cast<int>(lens.coeffs.size()); ++i)
        WriteTrack(
            lens, *lens.coeffs[i], [&] { phase->ResetObjAdvLensParm(i, cam); },
            [&](int frame, double v) { phase->SetObjAdvLensParm(i, cam, frame, v); });
}

void WriteFieldOfView(Phase* phase, const LensTrace& lens) {
    const int cam = lens.camObj;
    if (lens.lensMode == kLensFixed || lens.lensMode == kLensGuess) {
        const QvoI& scene = *phase->owner;
        int n = scene.GetI(1, lens.shot, kShotFrameCount);
        const int fieldMode = scene.GetI(1, lens.shot, kShotFieldMode);
        // In these two modes the loop below counts fields, two to a frame: 100 frames give 200
        // entries.
        if (fieldMode == 1 || fieldMode == 2) n *= 2;
        if (lens.nFrames > 0) n = std::max(n, lens.frames[lens.nFrames - 1]);
        // Marks the range as not valid before the solved frame is written; in the opposite order
        // the placeholder would overwrite the solved value.
        for (int f = 0; f < n; ++f) phase->SetObjSolveFOV(cam, f, kPlaceholderFov, kFovNotValid);
        // One frame can stand for the whole shot: once AverageFocal has run, the active frames
        // share one focal value. With no active frame, only placeholders remain.
        const auto first = std::find(lens.focalActive.begin(), lens.focalActive.end(), 1);
        if (first != lens.focalActive.end()) {
            const int k = static_cast<int>(first - lens.focalActive.begin());
            phase->SetObjSolveFOV(cam, lens.frames[k], FovOf(lens, k), kFovSolved);
        }
        phase->CalcFOVSpline(cam);
    } else if (lens.lensMode == kLensZoom) {
        // Touches only the frames the lens holds, unlike the branch above, and marks unsolved ones
        // so their 45 degrees is not taken for a result.
        for (int k = 0; k < lens.nFrames; ++k) {
            if (lens.focalActive[k])
                phase->SetObjSolveFOV(cam, lens.frames[k], FovOf(lens, k), kFovSolved);
            else
                phase->SetObjSolveFOV(cam, lens.frames[k], kPlaceholderFov, kFovNotValid);
        }
        phase->CalcFOVSpline(cam);
        // Filtering comes after the curve is rebuilt and applies only to zoom lenses, since a
        // fixed lens has no variation to smooth.
        if (phase->TestSF(kPathFilterStage)) phase->FilterFOVTrack(cam, -1, -1);
    }
}

void WriteLens(Phase* phase, const LensTrace& lens) {
    const int cam = lens.camObj;
    if (lens.advLensType == kLensClassic)
        WriteClassic(phase, lens);
    else
        WriteAdvanced(phase, lens);
    if (lens.anamorphTrace)
        WriteTrack(
            lens, *lens.anamorphTrace, [&] { phase->ResetObjAnamorphDistance(cam); },
            [&](int frame, double v) { phase->SetObjAnamorphDistance(cam, frame, v); });
    if (lens.solveRolling) phase->SetObjSolvedRolling(cam, lens.rollingShutter);
    WriteFieldOfView(phase, lens);
    // Only side 1 writes the rig values, which belong to the shot. The camTrace test must precede
    // the read of stereoSolved because the pointer can be null.
    if (lens.stereoSide == 1 && lens.camTrace && lens.camTrace->stereoSolved)
        for (int n = 0; n < kStereoChannels; ++n)
            if (lens.chanMode[n] == kChanSolvedFixed)
                phase->SetShotStereoChanFixedValue(n, lens.shot, lens.stereoMeans[n]);
}

}  // namespace

void Crank::WriteLensResults() {
    // Every lens is written before any pan is set, so StereoPanSet runs after the lens values of
    // all cameras.
    for (const auto& lens : lenses) WriteLens(phase, *lens);
    for (const auto& o : objects) {
        // The lens and frame-count tests also protect the code below, which dereferences the lens
        // and reads the first and last frames.
        if (o->kind != kKindCamera || o->isPassive || o->stereoMode != 1 || !o->isTripod || !o->lens ||
            o->nFrames == 0)
            continue;
        const int dominance = o->lens->dominance;
        // Dominance 0 gives 1, dominance 1 gives -1, and any other value gives 0.
        const int direction = dominance == 0 ? 1 : dominance == 1 ? -1 : 0;
        phase->StereoPanSet(o->lens->shot, o->frames[0], o->frames[o->nFrames - 1], direction, 2, 1);
    }
}
