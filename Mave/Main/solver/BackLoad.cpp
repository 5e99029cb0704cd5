// Writing a finished object's solution into the scene: error, world size, path keys, filtering and
// tracker results.

#include <cmath>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

namespace {

// Copies the result of each non-passive object from its trace into the scene. BackLoadAll runs the
// cameras before the other objects, because an object relative to a camera reads that camera's
// path back out of the scene. BackLoadObj gets one mapping X from FinalMapping and hands the same
// X to the path, the trackers and the constraints, so that they all land in one coordinate frame.
// The path is filtered only after its keys are written, and the tracker lists filled along the way
// feed the closing messages.
constexpr int kSolvedStatus = 2, kPlaceholderStatus = 1;
constexpr int kAllKeyTypes = 63;
// For a pure rotation about one axis this admits about 4.5e-5 radians at most, since cos(a) is
// close to 1 - a*a/2.
constexpr double kUnitDiagonal = 0.999999999;
constexpr double kZeroTranslation = 1e-9;
constexpr double kDropDistance = 1000;  // world sizes
constexpr double kMadeFarWeight = 0.25;
constexpr int kFilterChannels = 0x8F;
constexpr int kConvertToZWT = 2;
constexpr int kPathFilterStage = 7;
constexpr double kTwoPi = 6.283185307179586;

bool HasUnitDiagonal(const Transform& X) {
    return X.r[0][0] >= kUnitDiagonal && X.r[1][1] >= kUnitDiagonal && X.r[2][2] >= kUnitDiagonal;
}

bool IsIdentity(const Transform& X) {
    return HasUnitDiagonal(X) && std::fabs(X.t[0]) < kZeroTranslation &&
           std::fabs(X.t[1]) < kZeroTranslation && std::fabs(X.t[2]) < kZeroTranslation;
}

Vector Translation(const Transform& X) { return {X.t[0], X.t[1], X.t[2]}; }

// Path keys of one object in frame order; solved keys with angles are unwrapped onto their
// predecessor.
class PathWriter {
  public:
    PathWriter(Phase* phase, const ObjTrace& o) : phase_(phase), o_(o) {}

    // Leaves previous_ alone, so unwrapping carries on across the gap from the last solved key.
    void Placeholder(int frame) {
        const HexKey key{0, 0, 0, 0, 0, 0, kPlaceholderStatus, xfkey_default_keytype};
        phase_->SetObjHex(o_.objIndex, frame, key, 0);
    }

    void Solved(int k, const Vector& position) {
        double a[3] = {o_.angles[k].x, o_.angles[k].y, o_.angles[k].z};
        static constexpr int kAngleLocks[3] = {kLockTilt, kLockPan, kLockRoll};
        // Adds whole turns until each angle lies within half a turn of its predecessor: previous
        // 3.1 and new -3.1 give nearbyint(0.987) = 1, so the key becomes 3.183. Locked channels
        // keep their value, and the first key has no predecessor to follow.
        for (int i = 0; i < 3 && hasPrevious_; ++i) {
            const bool locked = !o_.lockBits.empty() && (o_.lockBits[k] & kAngleLocks[i]);
            if (!locked) a[i] += std::nearbyint((previous_[i] - a[i]) / kTwoPi) * kTwoPi;
        }
        for (int i = 0; i < 3; ++i) previous_[i] = a[i];
        hasPrevious_ = true;
        const HexKey key{position.x, position.y, position.z, a[0], a[1], a[2], kSolvedStatus, kAllKeyTypes};
        phase_->SetObjHex(o_.objIndex, o_.frames[k], key, 0);
    }

    void SolvedTransform(int k, Transform xf) {
        phase_->SetObjSolveTrans(o_.objIndex, o_.frames[k], xf, kSolvedStatus, kAllKeyTypes);
    }

  private:
    Phase* phase_;
    const ObjTrace& o_;
    bool hasPrevious_ = false;
    double previous_[3] = {};
};

// The object at the end of obj's parent chain (object field 1 followed until an object names itself).
int RootCamera(const QvoI& scene, int obj, int nObjects) {
    // The step limit ends the walk when parents form a loop; a parent index outside the scene
    // stops it at the object reached so far.
    for (int steps = 0; steps <= nObjects; ++steps) {
        const int parent = scene.GetI(3, obj, objf::kCamera);
        if (parent == obj || parent < 0 || parent >= nObjects) break;
        obj = parent;
    }
    return obj;
}

Transform ObjectInCamera(const ObjTrace& o, int k) {
    return TransformFromRot3(Transposed(o.rot[k]), o.pos[k]);
}

void WritePath(Crank& run, const ObjTrace& o, const Transform& X) {
    Phase* phase = run.phase;
    PathWriter path(phase, o);
    const bool withAngles = !o.angles.empty();
    // Objects take the inverse of X on the left, cameras take X itself on the right.
    const Transform unmap = X.Inv();
    Transform Xc = TransformFromRot3(Rot3Identity(), {0, 0, 0});
    int root = -1;
    if (o.kind == kKindObjInCam) root = RootCamera(*phase->owner, o.objIndex, run.nObjects);
    if (o.kind == kKindObjInWorld) {
        // An object in world space must also follow the mapping its camera receives, so Xc becomes
        // that camera's X.
        run.FinalMapping(o.lens->camObj, Xc);
        if (!IsIdentity(Xc))
            run.CrankMessage(
                "Potential hazard: the camera for %s is being repositioned/reoriented for default "
                "constraints, even though %s may have world-mode constraints.",
                o.name.Text(), o.name.Text());
    }
    for (int k = 0; k < o.nFrames; ++k) {
        const int f = o.frames[k];
        if (!o.frameActive[k]) {
            path.Placeholder(f);
            continue;
        }
        if (o.kind == kKindObjInCam) {
            // The pose is relative to the camera, so it is chained with the transform the scene
            // holds for the root at frame f; the root's keys must already be written.
            path.SolvedTransform(k, unmap * ObjectInCamera(o, k) * phase->GetObjTrans(root, f));
        } else if (o.kind == kKindObjInWorld) {
            // The solve's own angles can be stored only while no mapping rotates them. If both
            // mappings are the identity the position is kept as well; if they only translate, the
            // position alone is remapped; otherwise the whole transform is handed over without
            // unwrapping. Nothing in the choice depends on k, so the solved keys of one object
            // share one form.
            if (withAngles && IsIdentity(X) && IsIdentity(Xc))
                path.Solved(k, o.pos[k]);
            else if (withAngles && HasUnitDiagonal(X) && HasUnitDiagonal(Xc))
                path.Solved(k, Translation(unmap * ObjectInCamera(o, k) * Xc));
            else
                path.SolvedTransform(k, unmap * ObjectInCamera(o, k) * Xc);
        } else if (withAngles && HasUnitDiagonal(X)) {
            path.Solved(k, {o.pos[k].x + X.t[0], o.pos[k].y + X.t[1], o.pos[k].z + X.t[2]});
        } else {
            path.SolvedTransform(k, TransformFromRot3(o.rot[k], o.pos[k]) * X);
        }
    }
    // Frames of the range that the solve skipped or stepped over.
    if (o.nFrames > 0 && o.frames[o.nFrames - 1] - o.frames[0] >= o.nFrames)
        for (int k = 0; k + 1 < o.nFrames; ++k)
            for (int f = o.frames[k] + 1; f < o.frames[k + 1]; ++f) path.Placeholder(f);
}

void WriteTrackers(Crank& run, const ObjTrace& o, const Transform& X) {
    Phase* phase = run.phase;
    for (const auto& p : o.points) {
        if (p->isFiller) continue;
        const int t = p->tracker;
        if (!p->active) {
            if (p->isDisabled && o.noFarConvert == kConvertToZWT) {
                phase->SetIsZWT(t, 1);
                run.zwtTrackers.push_back(t);
            } else {
                run.droppedTrackers.push_back(t);
            }
            continue;
        }
        const Vector& c = p->cur;
        // The distance is taken from the solver's origin, before X is applied: with a world size
        // of 100, a point 100000 units out is dropped.
        if (std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) >= kDropDistance * o.worldSize) {
            phase->SetTrackerSolvePos(t, {0, 0, 0}, 0);
            run.droppedTrackers.push_back(t);
            continue;
        }
        phase->SetTrackerGotFar(t, p->wantFar);
        // The weight is cut only if the scene did not already ask for a far tracker, so a tracker
        // the user set to far keeps its weight and is not counted in the message.
        if (p->wantFar && !phase->GetTrackerWantFar(t)) {
            phase->ChopTrackerWeight(t, kMadeFarWeight);
            run.madeFarTrackers.push_back(t);
        }
        // A far point is a direction, so the translation of X must not shift it.
        Vector point = MapNoTrans(c, X);
        if (!p->wantFar) point = {point.x + X.t[0], point.y + X.t[1], point.z + X.t[2]};
        phase->SetTrackerSolvePos(t, point, 1);
        phase->SetTrackerError(t, p->rmsError);
    }
}

}  // namespace

void Crank::BackLoadObj(int obj) {
    if (obj < 0 || obj >= nObjects) return;
    ObjTrace& o = *objects[obj];
    if (!o.lens) return;
    phase->SetSolverSceneError(obj, o.hpixError);
    // Written only if the size moved by more than a thousandth of the larger value: 100 to 100.05
    // is left alone, 100 to 101 is stored.
    if (std::fabs(o.worldSize - o.origWorldSize) > 0.001 * std::fmax(o.worldSize, o.origWorldSize))
        phase->owner->Set(DT_DBL, &o.worldSize, sizeof o.worldSize, 3, obj, objf::kWorldSize);
    Transform X;
    FinalMapping(obj, X);
    WritePath(*this, o, X);
    phase->CalcPathSpline(obj, 0, 0);
    if (phase->TestSF(kPathFilterStage)) {
        if (phase->GetObjFilterMode(obj) & kFilterChannels)
            CrankMessage("Be careful: filtering path of %s. This INCREASES errors.", o.name.Text());
        // Has to follow WritePath, whose raw keys would otherwise replace the filtered ones.
        phase->FilterPathTrack(obj, -1, -1);
    }
    WriteTrackers(*this, o, X);
    for (auto& c : o.constraints) c->BackLoad(phase, X);
    o.SetAdvConstraintErrors(phase);
}

void Crank::BackLoadAll() {
    madeFarTrackers.clear();
    zwtTrackers.clear();
    droppedTrackers.clear();
    for (const bool cameras : {true, false})
        for (auto& o : objects)
            if (!o->isPassive && (o->kind == kKindCamera) == cameras) BackLoadObj(o->objIndex);
    if (!madeFarTrackers.empty())
        CrankMessage("**** Changed %d trackers to 'far' with reduced weight. ****",
                     static_cast<int>(madeFarTrackers.size()));
    if (!zwtTrackers.empty())
        CrankMessage("**** Made %d trackers ZWT. ****", static_cast<int>(zwtTrackers.size()));
}
