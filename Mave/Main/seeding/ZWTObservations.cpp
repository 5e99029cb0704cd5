/*
 * Gathers what a zero-weighted tracker solve needs and stores its result. ReadZWTRelations finds
 * the ids, ReadZWTShot uses them to fill in the shot values, and CollectZWTObservations turns the
 * usable frames into records that carry their own projection, weight and lens keys. Solvers work
 * on those records, ZWTError measures a candidate point against them, and WriteZWT stores the
 * outcome under the owner's critical section.
 */
#include "Mave/Main/seeding/ZWTObservations.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/ZWTLock.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

constexpr int kShotRoot = 1;
constexpr int kShotAspect = 1;
constexpr int kShotFlags = 118;
constexpr int kUsablePosition = 4;

// The field of view is in radians: π/2 gives a focal value of 1.
double Focal(double fov) { return 1 / std::tan(0.5 * fov); }

// The −1 makes the denominator positive for points along −z, and the minus on y makes v grow
// downwards. With f = 2 and aspect 1.5, (1, 1, −10) becomes (2, −3, 10), seen at u = 0.2, v =
// −0.3.
Transform LensTransform(double f, double aspect) {
    return {{{f, 0, 0}, {0, -f * aspect, 0}, {0, 0, -1}}, {0, 0, 0}};
}

QvPoint RemoveLens(const SolverLensEngine& lens, QvPoint p, double f) {
    return lens.identity ? p : lens.Remove(p, f, nullptr);
}

QvPoint ApplyLens(const SolverLensEngine& lens, QvPoint p, double f) {
    return lens.identity ? p : lens.Apply(p, f, nullptr);
}

// x/y as the projection takes it: 0 for a zero denominator.
double Ratio(double x, double y) { return y != 0 ? x / y : 0; }

}  // namespace

bool ReadZWTRelations(Phase& phase, TkInt tracker, ZWTSetup& setup) {
    const Scene* scene = phase.owner->GetScene();
    setup.tracker = tracker;
    setup.object = ObjectOfTracker(scene, tracker);
    setup.camera = CameraOf(scene, setup.object);
    setup.shot = ShotOf(scene, setup.camera);
    // The ids found remain in the setup even when the result is false, so the result must be
    // checked before they are used.
    return setup.object >= 0 && setup.camera >= 0 && setup.shot >= 0;
}

int IsVRShot(Phase& phase, ShInt shot) {
    return phase.owner->GetScene()->GetI(kShotRoot, shot, kShotFlags) & 1;
}

// Needs tracker, object and shot already filled in by ReadZWTRelations.
void ReadZWTShot(Phase& phase, ZWTSetup& setup) {
    setup.first = phase.GetShotStart(setup.shot);
    setup.last = phase.GetShotEnd(setup.shot);
    setup.aspect = phase.owner->GetScene()->GetD(kShotRoot, setup.shot, kShotAspect);
    setup.wantFar = phase.GetTrackerWantFar(setup.tracker);
    setup.worldSize = phase.GetObjWorldSize(setup.object);
    setup.vr = IsVRShot(phase, setup.shot);
}

void CollectZWTObservations(Phase& phase, const ZWTSetup& setup, Tab<ZWTObservation>& out) {
    out.Clear();
    const int frames = setup.last - setup.first + 1;
    if (frames <= 0) return;
    out.Reserve(frames);
    const TkInt t = setup.tracker;
    const bool animatedWeight = phase.IsTrackerWeightAnimated(t) != 0;
    const double firstWeight = phase.GetTrackerWeight(t, setup.first);
    const bool near = setup.wantFar == 0;
    // When the object is its own camera its pose alone places the view; a far tracker ignores the
    // camera's pose as well.
    const bool throughCamera = near && setup.camera != setup.object;
    // With fewer than two keys the distance cannot vary, so the value read at the first frame
    // serves for the whole shot.
    const bool animatedAnamorph = near && phase.ObjAnamorphDistanceNumKey(setup.camera) >= 2;
    const double firstAnamorph = near ? phase.GetObjAnamorphDistance(setup.camera, setup.first) : 0;

    for (int frame = setup.first; frame <= setup.last; ++frame) {
        QvPoint raw;
        double fom;
        // Skipped frames leave gaps, so a record's index is not its frame offset; use obs.frame.
        if ((phase.GetTrackerHistory(t, frame, raw, fom) & kUsablePosition) == 0) continue;
        Transform pose, cameraPose;
        if (!phase.GetObjTrans(setup.object, frame, pose, nullptr)) continue;
        if (throughCamera && !phase.GetObjTrans(setup.camera, frame, cameraPose, nullptr)) continue;

        ZWTObservation obs;
        obs.raw = raw;
        obs.frame = frame;
        // Each record names its own object, camera and aspect, so records of two cameras can share
        // one merged list and still be measured through the right lens.
        obs.object = setup.object;
        obs.camera = setup.camera;
        obs.aspect = setup.aspect;
        obs.weight = animatedWeight ? phase.GetTrackerWeight(t, frame) : firstWeight;
        if (setup.vr) {
            obs.corrected = raw;
            // This runs opposite to the perspective projection: it takes camera coordinates to
            // object coordinates, so its translation is the viewing position.
            obs.projection = throughCamera ? cameraPose * pose.Inv() : pose;
            obs.focal = 1;
            obs.anamorph = 0;
            out.Append(obs);
            continue;
        }
        double fov = 0;
        phase.GetObjFOV(setup.camera, frame, fov);
        obs.focal = Focal(fov);
        SolverLensModel model;
        phase.GetObjLensModel(setup.camera, frame, model);
        const SolverLensEngine lens(model, setup.aspect);
        obs.corrected = RemoveLens(lens, raw, obs.focal);
        const Transform L = LensTransform(obs.focal, setup.aspect);
        // Row vectors apply the factors from left to right: object to world, world to camera, then
        // the lens scaling.
        obs.projection = throughCamera ? pose * cameraPose.Inv() * L : pose.Inv() * L;
        obs.anamorph = !near              ? 0
                       : animatedAnamorph ? phase.GetObjAnamorphDistance(setup.camera, frame)
                                          : firstAnamorph;
        out.Append(obs);
    }
}

double ZWTError(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations,
                const Vector& P) {
    const bool far = setup.wantFar != 0;
    double E = 0, weights = 0;
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        const Transform& M = obs.projection;
        Vector q = MapNoTrans(P, M);
        // Far points skip the translation, so only their direction affects where they are seen.
        if (!far) q = {q.x + M.t[0], q.y + M.t[1], q.z + M.t[2]};
        // The anamorphic distance enters the vertical denominator only, so a nonzero value changes
        // v but leaves u alone.
        const QvPoint projected = {Ratio(q.x, q.z), Ratio(q.y, q.z + obs.anamorph)};
        SolverLensModel model;
        phase.GetObjLensModel(obs.camera, obs.frame, model);
        const SolverLensEngine lens(model, obs.aspect);
        const QvPoint distorted = ApplyLens(lens, projected, obs.focal);
        const double du = distorted.x - obs.raw.x;
        const double dv = distorted.y - obs.raw.y;
        // Dividing dv by the aspect puts both errors in half image widths: with aspect 2, a dv of
        // 0.1 counts as 0.05.
        E += (obs.weight * du) * (obs.weight * du) +
             (obs.weight * dv / obs.aspect) * (obs.weight * dv / obs.aspect);
        weights += obs.weight * obs.weight;
    }
    // When the weights sum to zero E is zero too, so returning it avoids a division by zero.
    return weights != 0 ? std::sqrt(E / weights) : E;
}

// Both lists must already ascend by frame. Frames 1, 3 in a and 1, 2 in b give a1, b1, b2, a3.
void MergeZWTObservations(Tab<ZWTObservation>& a, const Tab<ZWTObservation>& b) {
    Tab<ZWTObservation> merged;
    merged.Reserve(a.count + b.count);
    int i = 0, j = 0;
    while (i < a.count || j < b.count) {
        if (j == b.count || (i < a.count && a[i].frame <= b[j].frame))
            merged.Append(a[i++]);
        else
            merged.Append(b[j++]);
    }
    // The result is built apart because a is still being read during the merge.
    a = std::move(merged);
}

bool FarZWTPoint(Phase& phase, const ZWTSetup& setup, const Vector& S, Vector& P) {
    const double worldSize = phase.GetObjWorldSize(setup.object);
    P = vecops::Scale(vecops::Normalized(S), worldSize);
    const ZWTLock lock = ZWTLock::Read(phase, setup);
    // Locks act on the point at world-size length, and rescaling then moves the locked coordinates
    // too. With worldSize 100, (100, 0, 0) with y locked at 100 becomes (100, 100, 0), then (70.7,
    // 70.7, 0).
    if (lock.AnyAxis()) {
        lock.Apply(P);
        P = vecops::Scale(vecops::Normalized(P), worldSize);
    }
    // A far point of length 0 is no direction: rays that cancel, or none, solve nothing.
    return vecops::Length(P) != 0;
}

void WriteZWT(Phase& phase, const ZWTSetup& setup, const Vector& P, int state, double error,
              const int* gotFar) {
    // ZWTLock::Read enters this same critical section to read a linked tracker, so it cannot meet
    // a half-written result.
    CRITICAL_SECTION& lock = phase.owner->critical;
    EnterCriticalSection(&lock);
    for (const TkInt tracker : {setup.tracker, setup.partner}) {
        // A setup without a partner holds −1 there, which is skipped.
        if (tracker < 0) continue;
        phase.SetTrackerSolvePos(tracker, P, state);
        phase.SetTrackerError(tracker, error);
        if (gotFar) phase.SetTrackerGotFar(tracker, *gotFar);
    }
    LeaveCriticalSection(&lock);
}

void WriteZWTFailure(Phase& phase, const ZWTSetup& setup) {
    WriteZWT(phase, setup, {0, 0, 0}, 0, 0, nullptr);
}
