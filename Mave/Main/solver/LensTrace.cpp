/*
 * Builds one camera's lens state for a solve and later saves, restores and differentiates it. The
 * constructor settles the lens mode and lists the solver frames first, then loads the classic or
 * advanced model, and reads the focal factors last, because they index the frame list and activate
 * tracks made with the model. Saving and restoring share one traversal, so both directions cover
 * the same values. The expansion functions carry derivatives by lens parameter over to the columns
 * of the keys or per-frame values behind them.
 */
#include "Mave/Main/solver/LensTrace.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/numerics/Strident.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kShotAspect = 1;
constexpr int kShotPixelAspect = 15;
constexpr int kShotSurvey = 106;
constexpr int kShotFlags360 = 118;
constexpr int kShotFrameStep = 122;
constexpr int kRollingBit = 7;
constexpr int kFocalRelativeBit = 8;
constexpr int kSoftLockFov = 6;
constexpr double kGuessFov = 0.7853981633974483;  // 45 degrees
constexpr double kDecibelToLn = 0.11512925464970229;
// The pixel aspect sits in the last coefficient slot and is written after the coefficients, so an
// advanced lens type may use only the slots before it.
constexpr int kPixelAspectSlot = kAdvLensCoefficients - 1;

double FocalOf(double fov) { return 1 / std::tan(fov / 2); }

// Neutral classic terms: eccentricity 1, squash factor 1/tan(30 degrees), squash slope 1.
void NeutralClassic(SolverLensModel& m) {
    m.k = m.cubic = m.quartic = m.centerX = m.centerY = 0;
    m.eccentricity = 1;
    m.anamorphicDistance = FocalOf(M_PI / 3);
    m.squeeze = 1;
}

bool IsAnamorphic(int type) {
    return type == kLensAnamorphic6 || type == kLensMerged6 || type == kLensStdAnamorphic6 ||
           type == kLensStdMerged6;
}

}  // namespace

// This is the chain rule factor: multiplied by it, a derivative by the driven value becomes one by
// the driver's value. It evaluates the track's own spline at the driver's value for this frame.
double DriverSlope(const ParmTrace& track, int frame) {
    if (!track.driver) return 1;
    double slope = 0;
    const int inside = splinder(track.splineX.data(), track.splineY.data(), track.splineY2.data(),
                                track.nSpline, track.driver->Value(frame), nullptr, &slope);
    return inside == 1 ? slope : 0;
}

// These are defined here because the header only forward-declares PartiaLens, and destroying its
// unique_ptr needs the complete type.
LensTrace::LensTrace() = default;
LensTrace::LensTrace(LensTrace&&) = default;
LensTrace& LensTrace::operator=(LensTrace&&) = default;
LensTrace::~LensTrace() = default;

LensTrace::LensTrace(Crank* run, Phase* phase, int camera) : crank(run), camObj(camera) {
    QvoI& scene = *phase->owner;
    lensMode = phase->GetObjLensMode(camObj);
    shot = scene.GetI(3, camObj, objf::kShot);
    // Both sizes come packed in one 64-bit word, width in the low half and height in the high
    // half: 1080·2^32 + 1920 reads as 1920 by 1080.
    const uint64_t dim = scene.GetShotDim(shot);
    imgW = static_cast<int>(dim & 0xffffffff);
    imgH = static_cast<int>(dim >> 32);
    isSurvey = scene.GetI(1, shot, kShotSurvey);
    is360VR = scene.GetI(1, shot, kShotFlags360) & 1;
    // A 360 shot is forced to a known lens before the original mode is recorded, so both agree.
    // Its calculation flags are zeroed below, so no classic term or rolling shutter is solved.
    if (is360VR) lensMode = kLensKnown;
    origLensMode = lensMode;
    ReadFrames(phase);

    NeutralClassic(savedModel);
    savedModel.type = kLensClassic;
    savedModel.adv[kPixelAspectSlot] = 1;
    isZoom = lensMode == kLensZoom;
    aspect = scene.GetD(1, shot, kShotAspect);
    pixelAspect = scene.GetD(1, shot, kShotPixelAspect);
    advLensType = phase->GetObjAdvLensType(camObj);
    const int calcFlags = is360VR ? 0 : phase->GetObjCalcDistort(camObj);
    if (advLensType == kLensClassic)
        ReadClassic(phase, calcFlags);
    else
        ReadAdvanced(phase);
    model.adv[kPixelAspectSlot] = pixelAspect;

    if (phase->GetShotEnableRolling(shot)) {
        solveRolling = 0;
        rollingShutter = phase->GetShotRollingShutter(shot);
    } else {
        solveRolling = (calcFlags >> kRollingBit) & 1;
        rollingShutter = phase->GetObjSolvedRolling(camObj);
    }
    ReadFocal(phase);
}

void LensTrace::ReadFrames(Phase* phase) {
    const QvoI& scene = *phase->owner;
    frameStep = std::max(scene.GetI(1, shot, kShotFrameStep), 1);
    // Counting in 64 bits keeps the step from overflowing near the largest int. Stepping begins at
    // the clamped start: start -3, end 10 and step 4 give 0, 4, 8, not 1, 5, 9.
    const int start = phase->GetShotStart(shot), end = phase->GetShotEnd(shot);
    // Frame numbers below 0 name no list element: they are left out.
    for (int64_t f = std::max(start, 0); f <= end; f += frameStep)
        if (!phase->GetShotSkipFrame(shot, static_cast<int>(f))) frames.push_back(static_cast<int>(f));
    nFrames = static_cast<int>(frames.size());
    focal.assign(nFrames, 1.0);
    savedFocal = focal;
    focalActive.assign(nFrames, 0);
    for (auto* column : {&focalBlock, &focalBlockCol, &perFrameBlock, &perFrameBlockCol})
        column->assign(nFrames, -1);
}

void LensTrace::ReadClassic(Phase* phase, int calcFlags) {
    nCoeffs = 0;
    animatedDistortion = 0;
    for (int i = 0; i < 7; ++i) solveClassic[i] = (calcFlags >> i) & 1;
    const double e = phase->GetObjEccentricity(camObj);
    const QvPoint centre = phase->GetObjLensCenter(camObj);
    model.k = phase->GetObjDistort(camObj);
    model.cubic = phase->GetObjCubic(camObj);
    model.quartic = phase->GetObjQuartic(camObj);
    model.centerX = centre.x;
    model.centerY = centre.y;
    // The square keeps the sign of the stored eccentricity: 1.1 becomes 1.21 and -1.1 becomes
    // -1.21.
    model.eccentricity = e * std::fabs(e);
    model.anamorphicDistance = FocalOf(phase->GetObjSquashFOV(camObj));
    model.squeeze = phase->GetObjSquashSlope(camObj);
    model.focalRelative = (calcFlags >> kFocalRelativeBit) & 1;
    model.type = kLensClassic;
}

void LensTrace::ReadAdvanced(Phase* phase) {
    nCoeffs = AdvLensCoefficientCount(advLensType);
    NeutralClassic(model);
    model.type = advLensType;
    std::vector<ParmTrace*> driven;
    // Per-frame tracks get consecutive ids, so perFrameTracks[id] names the track. Driven ones are
    // remembered by raw pointer, which stays valid when ownership moves on, because the track
    // keeps its address.
    auto track = [&](std::unique_ptr<ParmTrace> t) {
        if (t->mode == kParmPerFrame) {
            t->perFrameId = nPerFrameTracks++;
            perFrameTracks.push_back(t->which);
        }
        if (t->mode == kParmDriven) driven.push_back(t.get());
        return t;
    };
    for (int i = 0; i < nCoeffs; ++i) {
        coeffs.push_back(
            track(std::make_unique<ParmTrace>(phase, this, i, phase->GetObjAdvLensParmMode(i, camObj))));
        const ParmTrace& c = *coeffs.back();
        // A known coefficient starts from its first key; in any other mode, or without keys, it
        // starts from the neutral value of the lens type.
        model.adv[i] =
            c.mode == kParmKnown && !c.keys.empty() ? c.keys[0].value : AdvLensNeutralValue(advLensType, i);
    }
    for (const auto& c : coeffs)
        if (c->nKeys > 1 || !c->perFrame.empty()) animatedDistortion = 1;
    if (IsAnamorphic(advLensType)) {
        anamorphTrace =
            track(std::make_unique<ParmTrace>(phase, this, -1, phase->GetObjAnamorphDistanceMode(camObj)));
        const ParmTrace& a = *anamorphTrace;
        // A known distance with a single key of 0 counts as absent. Being known, it got no
        // per-frame id and was not listed as driven, so dropping it leaves no dangling reference.
        if (a.mode == kParmKnown && a.nKeys == 1 && a.keys[0].value == 0) anamorphTrace.reset();
    }
    if (driven.empty()) return;
    // One driver serves all driven tracks, so it is made only once the coefficients and the
    // anamorphic distance are registered.
    driverTrace = std::make_unique<ParmTrace>(phase, this, -2, kParmKeyed);
    for (ParmTrace* t : driven) t->driver = driverTrace.get();
    driverTrace->nDriven = static_cast<int>(driven.size());
}

void LensTrace::ActivateTracks(int frame) {
    for (auto& c : coeffs) c->Activate(frame);
    if (anamorphTrace) anamorphTrace->Activate(frame);
    if (driverTrace) driverTrace->Activate(frame);
}

void LensTrace::ReadFocal(Phase* phase) {
    seedFocal = 1;
    if (lensMode == kLensKnown) {
        // Frames without a stored field of view keep factor 1 and stay inactive. Tracks are
        // activated by the solver index k, not by frame number.
        for (int k = 0; k < nFrames; ++k) {
            double fov = 0;
            // Keyed and filled-in frames both count.
            if (!phase->GetObjSeedFOV(camObj, frames[k], fov)) continue;
            focal[k] = FocalOf(fov);
            focalActive[k] = 1;
            ++nFocalActive;
            ActivateTracks(k);
        }
        return;
    }
    if (lensMode == kLensGuess) {
        double fov = 0;
        // The frame count is tested first so that frames[0] is not read from an empty list. The
        // fallback of 45 degrees gives a factor of about 2.41.
        seedFocal = FocalOf(nFrames > 0 && phase->GetObjSeedFOV(camObj, frames[0], fov) ? fov : kGuessFov);
    }
    if (lensMode != kLensZoom || (phase->GetSolverAxisLockStatus(camObj) & kLockFov) == 0) return;
    fovLockData.assign(nFrames, 0.0);
    fovLockWeight.assign(nFrames, 0.0);
    for (int k = 0; k < nFrames; ++k) {
        if ((phase->GetSolverAxisLock(camObj, frames[k]) & kLockFov) == 0) continue;
        double fov = 0;
        phase->GetObjSeedFOV(camObj, frames[k], fov);
        fovLockData[k] = FocalOf(fov);
        const double w = phase->GetSoftLockWeight(kSoftLockFov, camObj, frames[k]);
        // The soft weight is in decibels with 60 as unity, and the constant is ln(10)/20: 60 gives
        // 1, 80 gives 10 and 40 gives 0.1. A weight of 0 marks a hard lock and stays 0.
        fovLockWeight[k] = w != 0 ? std::exp((w - 60) * kDecibelToLn) : 0;
    }
}

namespace {

// Copies value into saved, or back with restore.
struct Keeper {
    bool restore;
    template <class T>
    void operator()(T& value, T& saved) const {
        if (restore)
            value = saved;
        else
            saved = value;
    }
};

void KeepTrack(ParmTrace* track, const Keeper& keep) {
    if (!track) return;
    for (auto& key : track->keys) keep(key.value, key.savedValue);
    for (auto& f : track->perFrame) keep(f.value, f.savedValue);
}

}  // namespace

void LensTrace::Keep(bool restore) {
    const Keeper keep{restore};
    keep(focalScale, savedFocalScale);
    keep(model, savedModel);
    keep(rollingShutter, savedRolling);
    keep(focal, savedFocal);
    for (ObjTrace* o : objs) {
        if (o->isPassive) continue;
        keep(o->rot, o->savedRot);
        keep(o->pos, o->savedPos);
        if (!o->angles.empty()) keep(o->angles, o->savedAngles);
        for (auto& p : o->points) keep(p->cur, p->saved);
        for (auto& h : o->holds) keep(h->cur, h->saved);
        for (auto& c : o->constraints)
            if (c->active && !c->frozen) restore ? c->Restore() : c->Save();
    }
    for (ParmTrace* t : {anamorphTrace.get(), driverTrace.get()}) KeepTrack(t, keep);
    for (auto& c : coeffs) KeepTrack(c.get(), keep);
    if (camTrace && camTrace->stereoSolved) {
        for (int n = 0; n < 6; ++n) keep(stereoMeans[n], savedStereoMeans[n]);
        for (auto* spans : {&iodSpans, &vergSpans})
            for (auto& s : *spans) keep(s->value, s->savedValue);
    }
}

void LensTrace::Save() { Keep(false); }

void LensTrace::Restore() { Keep(true); }

// Spans are half-open, from k up to but not including end. With spans empty on entry, words whose
// bit reads 0 1 1 0 1 give -1 0 0 -1 1 and two spans.
std::vector<int> LensTrace::ConfigStereoHold(int bit, std::vector<std::unique_ptr<StereoChanTrace>>& spans) {
    std::vector<int> hold;
    const int n = std::min<int>(nFrames, static_cast<int>(stereoLockWords.size()));
    for (int k = 0; k < n;) {
        if ((stereoLockWords[k] & bit) == 0) {
            ++k;
            continue;
        }
        int end = k;
        while (end < n && (stereoLockWords[end] & bit)) ++end;
        if (hold.empty()) hold.assign(nFrames, -1);
        std::fill(hold.begin() + k, hold.begin() + end, static_cast<int>(spans.size()));
        spans.push_back(std::make_unique<StereoChanTrace>(StereoChanTrace{this, 0, k, end, -1, 0, 0}));
        // The frame at end either lacks the bit or lies past the range, so the scan resumes after
        // it.
        k = end + 1;
    }
    return hold;
}

void LensTrace::ExpandParmPartials(const ParmTrace* track, int frame, const Strident& from, int col,
                                   Strident& to) const {
    const double factor = DriverSlope(*track, frame);
    const ParmTrace& owner = track->driver ? *track->driver : *track;
    int i = 0;
    double t = 0;
    // A keyed track blends two neighbouring keys at this frame; a fixed one puts everything on its
    // first key. Other modes add nothing here.
    if (owner.mode == kParmKeyed && !owner.blend.empty()) {
        i = owner.blend[frame].key;
        t = owner.blend[frame].t;
    } else if (owner.mode != kParmFixed || owner.keys.empty()) {
        return;
    }
    for (int r = 0; r < 2; ++r) {
        const double d = from.Row(r)[col];
        // Key i has the share 1 - t and key i + 1 the share t, so with factor 1 a derivative of 8
        // at t = 0.25 adds 6 and 2. A negative column marks a key that is not solved.
        if (owner.keys[i].column >= 0) to.Row(r)[owner.keys[i].column] += factor * (1 - t) * d;
        // At t = 0 the second key is not read, which matters on the last key, where i + 1 would
        // run past the end.
        if (t > 0 && owner.keys[i + 1].column >= 0) to.Row(r)[owner.keys[i + 1].column] += factor * t * d;
    }
}

// Unlike ExpandParmPartials, which adds to what the target holds, this clears it first. Column j
// of from belongs to coefficient j, and its per-frame id picks the column of to.
void LensTrace::ExpandAdvFAPartials(int frame, const Strident& from, Matrix& to) const {
    std::fill(to.data, to.data + to.size, 0.0);
    for (int j = 0; j < static_cast<int>(coeffs.size()); ++j) {
        const ParmTrace& c = *coeffs[j];
        if (c.perFrameId < 0) continue;
        const double factor = DriverSlope(c, frame);
        for (int r = 0; r < 2; ++r) to.data[r * to.cols + c.perFrameId] += factor * from.Row(r)[j];
    }
}
