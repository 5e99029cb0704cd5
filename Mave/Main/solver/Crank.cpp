/*
 * Builds the state of one solver run from the scene and the phase, and keeps or restores it by way
 * of the lenses. The constructor reads the settings, numbers the cameras, then creates lens traces
 * and object traces, which refer to each other. Later steps fill in what needs several traces at
 * once: weights, known lenses, stereo sides, tracker links, inherited tripod state and stereo
 * rigs. These steps share the object and lens lists and depend on their order. Problems with a
 * shot start or a camera are reported as messages, and building goes on.
 */
#include "Mave/Main/solver/Crank.h"

#include <algorithm>
#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/PlaneChoice.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SolverRate.h"

namespace {

constexpr int kSceneMaxIterations = 102;
constexpr int kSceneStopOnIterations = 103;
constexpr int kSceneHpixLimit = 104;
constexpr int kSceneTroubleMode = 105;
constexpr int kSceneKeepWorldSize = 109;
// This is ln(10) / 20, so exp(dB * kDecibelToLn) is an amplitude ratio: 20 dB gives exp(2.3026) =
// 10.
constexpr double kDecibelToLn = 0.11512925464970229;
constexpr int kStereoChannels = 6;
constexpr int kChanHeld = 3;
// Channel c reads its values from field 90 + c and its weights from 96 + c, so six channels fill
// 90 to 101 without overlap.
constexpr int kRigValueField = 90;
constexpr int kRigWeightField = 96;
constexpr int kIodHold = 64;
constexpr int kVergenceHold = 128;

}  // namespace

Crank::Crank(Phase* ph, int volatile* cancel) : phase(ph), cancelFlag(cancel) {
    SolverRate();
    BuildWorldScales();
    constraintsAsked = wantConstraints = phase->GetWantConstraints();
    const QvoI& scene = *phase->owner;
    maxIterations = scene.GetI(0, kSceneMaxIterations);
    keepWorldSize = scene.GetI(0, kSceneKeepWorldSize);
    stopOnIterations = scene.GetI(0, kSceneStopOnIterations);
    // A limit that is not a number is no limit.
    hpixLimit = std::isnan(scene.GetD(0, kSceneHpixLimit)) ? 0 : scene.GetD(0, kSceneHpixLimit);
    troubleMode = scene.GetI(0, kSceneTroubleMode);
    nTrackers = scene.GetCount(2);
    trackerPoints.assign(nTrackers, nullptr);
    nObjects = scene.GetCount(3);
    cameraNumber.assign(nObjects, -1);
    // An object that names itself as its camera is a camera. Camera fields 0, 0, 2, 2 give the
    // numbers 0, -1, 1, -1. BuildLenses appends in the same order, so a camera number is also an
    // index into lenses.
    for (int o = 0; o < nObjects; ++o)
        if (scene.GetI(3, o, objf::kCamera) == o) cameraNumber[o] = nLenses++;

    BuildLenses();
    BuildObjects();
    // The order from here on matters: weights and known lenses read the lens's object list,
    // InheritTripod reads the links LinkPoints sets, and the rigs need the stereo sides.
    ListLensObjects();
    ScaleWeights();
    MakeKnownLenses();
    SetStereoSides();
    LinkPoints();
    InheritTripod();
    BuildStereoRigs();
    ReadCutset();

    const int threads = ParallelServer::numThreads();
    // Without pool threads both arrays stay null, so code using them must check or take its serial
    // path.
    if (threads > 0) {
        threadScratch = std::make_unique<ReductionScratch[]>(threads);
        rmsSlots = std::make_unique<RmsSlot[]>(threads);
    }
}

Crank::~Crank() {
    ReleaseBundle();
    if (timingFile) fclose(timingFile);
}

// Gives -1 for an index out of range and also when the named object is not itself a camera; a
// chain of camera fields is not followed.
int Crank::CameraNumber(int o) const {
    const int camera = phase->owner->GetI(3, o, objf::kCamera);
    return camera >= 0 && camera < nObjects ? cameraNumber[camera] : -1;
}

void Crank::BuildLenses() {
    for (int o = 0; o < nObjects; ++o) {
        if (cameraNumber[o] < 0) continue;
        lenses.push_back(std::make_unique<LensTrace>(this, phase, o));
        // The early start is only reported here; the lens trace is kept.
        if (phase->GetShotStart(lenses.back()->shot) < 0) {
            RString name;
            phase->owner->GetRS(name, 3, o, objf::kName);
            CrankMessage("%s: *** Its shot starts before frame 0; those frames are left out of the solve",
                         name.Text());
        }
    }
}

// Cameras get their traces in a first pass and the rest in a second. An object without a valid
// camera still gets a trace, with a null lens, so that each scene index has an entry.
void Crank::BuildObjects() {
    objects.resize(nObjects);
    for (int o = 0; o < nObjects; ++o)
        if (cameraNumber[o] >= 0)
            objects[o] = std::make_unique<ObjTrace>(phase, o, cameraNumber[o], lenses[cameraNumber[o]].get());
    for (int o = 0; o < nObjects; ++o) {
        if (objects[o]) continue;
        const int n = CameraNumber(o);
        objects[o] = std::make_unique<ObjTrace>(phase, o, n, n >= 0 ? lenses[n].get() : nullptr);
        if (n < 0)
            CrankMessage("%s: *** Its camera is missing from the scene, so it is not solved",
                         objects[o]->name.Text());
    }
}

void Crank::ListLensObjects() {
    for (auto& o : objects) {
        if (!o->lens) continue;
        o->lens->objs.push_back(o.get());
        o->lens->nObjs = static_cast<int>(o->lens->objs.size());
    }
}

void Crank::ScaleWeights() {
    for (auto& o : objects) {
        const double n = o->nFrames;
        // Weight times observations per frame, divided by the frames again: weight 1, 100 frames
        // and 800 observations give 0.01 * 8 = 0.08. The zero-frame test avoids a division by
        // zero.
        o->distanceScale = o->isPassive || n == 0 ? 0 : o->objWeight / n * (o->nObservations / n);
    }
    for (auto& lens : lenses) {
        double s1 = 0, s2 = 0;
        for (ObjTrace* o : lens->objs) {
            if (o->isPassive || !o->isSolved || o->nFrames == 0) continue;
            s1 += o->objWeight * o->nObservations / o->nFrames;
            s2 += o->nFrames * o->objWeight;
        }
        // With a single object the weight cancels, leaving observations / frames squared, or 0.08
        // for the same numbers. A lens with nothing to count gets 0.
        lens->fovLockScale = s2 != 0 ? s1 / s2 : 0;
    }
}

// When all objects on a lens are passive, nothing can determine its field of view, so it is taken
// from the scene frame by frame and its lens unknowns are switched off.
void Crank::MakeKnownLenses() {
    for (auto& lens : lenses) {
        if (!std::all_of(lens->objs.begin(), lens->objs.end(),
                         [](const ObjTrace* o) { return o->isPassive != 0; }))
            continue;
        lens->lensMode = kLensKnown;
        lens->isZoom = 0;
        lens->focalScale = 1.0;
        for (int k = 0; k < lens->nFrames; ++k) {
            double fov = 0;
            phase->GetObjFOV(lens->camObj, lens->frames[k], fov);
            // The focal factor is the inverse tangent of half the angle, in radians: a 90-degree
            // field of view gives 1.
            lens->focal[k] = 1 / std::tan(fov / 2);
        }
        std::fill(lens->solveClassic, lens->solveClassic + 7, 0);
        lens->solveRolling = 0;
    }
}

void Crank::SetStereoSides() {
    for (auto& o : objects) {
        if (o->stereoMode == 0 || !o->lens) continue;
        o->lens->stereoSide = o->stereoMode;
        // otherStereo indexes objects directly, so it must name an object whenever stereoMode is
        // nonzero.
        o->lens->otherEyeLens = objects[o->otherStereo]->lensIndex;
    }
}

void Crank::LinkPoints() {
    for (auto& o : objects) {
        for (auto& p : o->points) {
            const int link = phase->GetTrackerLink(p->tracker);
            // A negative link means none, and a tracker linked to itself counts as unlinked.
            if (link < 0 || link == p->tracker) continue;
            // A link past the tracker table has no trace.
            PtTrace* q = link < nTrackers ? trackerPoints[link] : nullptr;
            p->linkTrace = q;
            if (!q) {
                p->linkObj = -1;
                continue;
            }
            p->linkObj = q->objIndex;
            // A link within one object is a distance between two of its points; a link to another
            // object is counted on the target point instead.
            if (p->linkObj == p->objIndex)
                p->linkDist = phase->GetTrackerDist(p->tracker);
            else
                ++q->nLinkedFrom;
        }
    }
}

void Crank::InheritTripod() {
    for (auto& o : objects) {
        if (o->solveMode != kSolveIndirectly) continue;
        const int master = LinkMaster(o->objIndex);
        // LinkMaster's negative codes leave the flag alone. A master has no links to other
        // objects, so it inherits nothing itself and the loop order does not matter.
        if (master >= 0) o->isTripod = objects[master]->isTripod;
    }
}

int Crank::LinkMaster(int obj) {
    ObjTrace& o = *objects[obj];
    // -999 marks a result not yet worked out.
    if (o.linkMasterCache != -999) return o.linkMasterCache;
    int a = -1;
    for (const auto& p : o.points) {
        const int b = p->linkObj;
        if (b < 0 || b == obj) continue;
        if (a >= 0 && a != b) return o.linkMasterCache = -2;
        a = b;
    }
    // Stored before the recursion so that mutual links end: with A and B linked to each other, the
    // inner call finds A's cached entry, and both finish as -3.
    o.linkMasterCache = a;
    if (a < 0) return -1;
    if (LinkMaster(a) == -1) return a;
    return o.linkMasterCache = -3;
}

void Crank::BuildStereoRigs() {
    for (auto& lens : lenses)
        if (lens->stereoSide == 1) BuildStereoRig(*lens);
}

void Crank::BuildStereoRig(LensTrace& lens) {
    lens.dominance = phase->GetShotStereoDominance(lens.shot);
    for (ObjTrace* o : lens.objs) {
        if (o->stereoMode != 1) continue;
        lens.stereoObjs.push_back(o->objIndex);
        lens.stereoPartners.push_back(o->otherStereo);
    }
    // Without a left-eye object there is no pair to constrain.
    if (lens.stereoObjs.empty()) return;
    const double w = phase->GetObjIdentiWeight(lens.camObj);
    // A weight of 60 dB means 1, and 80 dB means 10. Zero is kept as "off" and not converted.
    lens.identiWeight = w != 0 ? std::exp((w - 60) * kDecibelToLn) : 0;
    bool anyMode = false, anyHeld = false;
    for (int n = 0; n < kStereoChannels; ++n) {
        lens.chanMode[n] = phase->GetShotStereoChanMode(n, lens.shot);
        anyMode = anyMode || lens.chanMode[n] != 0;
        anyHeld = anyHeld || lens.chanMode[n] == kChanHeld;
    }
    if (!anyMode && lens.identiWeight == 0) return;
    lens.stereoConstraints = 1;
    const int n = lens.nFrames;
    if (anyHeld) {
        lens.stereoLockWords.resize(n);
        for (int k = 0; k < n; ++k) {
            lens.stereoLockWords[k] =
                static_cast<uint16_t>(phase->GetStereoAxisLock(lens.shot, lens.frames[k]));
            // The union over all frames tells whether a lock bit is set anywhere in the shot.
            lens.stereoLockAll |= lens.stereoLockWords[k];
        }
        lens.iodHold = lens.ConfigStereoHold(kIodHold, lens.iodSpans);
        lens.vergHold = lens.ConfigStereoHold(kVergenceHold, lens.vergSpans);
    }
    // Modes 1 and 3 need target values and weights, mode 2 weights alone. Arrays of other channels
    // stay empty, so their size must be checked before indexing.
    for (int c = 0; c < kStereoChannels && n > 0; ++c) {
        const int mode = lens.chanMode[c];
        if (mode == 1 || mode == kChanHeld) {
            lens.chanValue[c].resize(n);
            phase->FetchKeyed(lens.chanValue[c].data(), lens.frames.data(), n, 0, 1, lens.shot,
                              kRigValueField + c);
        }
        if (mode >= 1 && mode <= kChanHeld) {
            lens.chanWeight[c].resize(n);
            phase->FetchKeyed(lens.chanWeight[c].data(), lens.frames.data(), n, 1, 1, lens.shot,
                              kRigWeightField + c);
        }
    }
    // The largest keyed distance becomes the unit of the distance unknowns that StepStereo scales
    // back. If none is above zero, iodValue keeps its earlier value, which avoids a zero unit from
    // here.
    double largest = 0;
    const std::vector<double>& distance = lens.chanValue[0];
    for (int k = 0; k < static_cast<int>(distance.size()); ++k)
        if (lens.DistanceKeyedAt(k)) largest = std::max(largest, distance[k]);
    if (largest != 0) lens.iodValue = largest;
}

// Only lenses are visited, so an object whose lens is null is not reached by Save or Restore.
void Crank::Save() {
    for (auto& lens : lenses) lens->Save();
}

void Crank::Restore() {
    for (auto& lens : lenses) lens->Restore();
}
