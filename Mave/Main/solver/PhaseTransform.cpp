// Moving, rotating and scaling what a solve wrote for an object and the objects that depend on it:
// path keys, tracker positions and individual paths, a camera's anamorphic distance and its moving
// objects. Every change goes through the phase; relations are read from its scene and checked.

#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

constexpr int kShotRoot = 1;
constexpr int kObjectRoot = 3;
constexpr int kModeBits = 0xf;
// These two bits mark relations already being followed, so that a stereo partner or an indirect
// object does not hand the work straight back.
constexpr int kStereoHandled = 0x1000;
constexpr int kIndirectHandled = 0x2000;
constexpr int kHandledBits = kStereoHandled | kIndirectHandled;
constexpr int kAxisNotKeyedBits = 0x3f00;

const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

Transform Scaled(Transform x, double s) {
    for (double& t : x.t) t *= s;
    return x;
}

// For a rotation matrix a diagonal of ones means no turn, so the other six terms need no test;
// turns below about 0.00004 radians pass as none.
bool RotationUnchanged(const Transform& x) {
    return x.r[0][0] >= 0.999999999 && x.r[1][1] >= 0.999999999 && x.r[2][2] >= 0.999999999;
}

// s p R + t, or p R alone for a direction.
Vector Map(const Vector& p, double s, const Transform& x, bool direction) {
    const Vector r = MapNoTrans(p, x);
    if (direction) return r;
    return {s * r.x + x.t[0], s * r.y + x.t[1], s * r.z + x.t[2]};
}

// The number of path entries of the object's shot: its frame count, doubled for two fields a frame.
int PathEntries(const Scene* scene, Pint object) {
    const ShInt shot = ShotOf(scene, object);
    if (shot < 0) return 0;
    const int fieldMode = scene->GetI(kShotRoot, shot, 6);
    const int frames = scene->GetI(kShotRoot, shot, 68);
    return fieldMode == 1 || fieldMode == 2 ? 2 * frames : frames;
}

// One call of Phase::ApplyTransform with the objects whose outputs it has changed, so that each is
// changed once however its stereo, indirect and camera relations lead back to it.
class TransformRun {
  public:
    TransformRun(Phase& phase, int frame, double s)
        : phase(phase),
          scene(phase.owner->GetScene()),
          frame(frame),
          s(s),
          done(scene->GetCount(kObjectRoot), false) {}

    void Apply(Pint object, const Transform& xf, int flags);

  private:
    bool IsCamera(Pint object) const { return CameraOf(scene, object) == object; }
    bool Done(Pint object) const {
        return object >= 0 && object < static_cast<int>(done.size()) && done[object];
    }
    Transform OutputTransform(Pint object, const Transform& xf, int mode);
    void MapPath(Pint object, const Transform& t);
    void MapMovingObjectPath(Pint object, Pint camera, const Transform& t);
    void MapTrackers(Pint object, const Transform& t);
    void ScaleAnamorphDistance(Pint camera);

    Phase& phase;
    const Scene* scene;
    const int frame;
    const double s;
    // Sized through scene, so it must stay declared after it: members are initialised in
    // declaration order.
    std::vector<bool> done;
};

void TransformRun::Apply(Pint object, const Transform& xf, int flags) {
    const int count = static_cast<int>(done.size());
    if (object == -1) {
        // Starts only from cameras that are not indirect and, where there is a stereo partner,
        // that DominantStereo accepts; the cameras skipped here are left to the recursion.
        for (Pint j = 0; j < count; ++j)
            if (IsCamera(j) && phase.IndirectFrom(j) == -1 &&
                (phase.OtherStereo(j) < 0 || phase.DominantStereo(j) >= 0))
                Apply(j, xf, flags);
        return;
    }
    if (object < 0 || object >= count || Done(object) || CameraOf(scene, object) < 0) return;

    const Pint partner = phase.OtherStereo(object);
    // Runs the partner first; the flag stops it from calling back to this object before that is
    // marked done.
    if (partner >= 0 && !(flags & kStereoHandled)) Apply(partner, xf, flags | kStereoHandled);
    const Pint master = phase.IndirectFrom(object);
    // Hands the work to the master. When both are cameras, the master's loop over indirect cameras
    // below comes back to this one with the flag set, so the second visit goes through.
    if (master >= 0 && partner < 0 && !(flags & kIndirectHandled) && !Done(master)) {
        Apply(master, xf, flags | kIndirectHandled);
        return;
    }
    if (Done(object)) return;
    // Marked before the recursion below, so a cycle of relations ends here.
    done[object] = true;

    const bool isCamera = IsCamera(object);
    if (isCamera)
        for (Pint j = 0; j < count; ++j)
            if (j != object && IsCamera(j) && phase.IndirectFrom(j) == object &&
                phase.OtherStereo(j) != object)
                Apply(j, xf, flags | kIndirectHandled);

    const int mode = flags & kModeBits;
    // Taken before the paths are rewritten, since modes 0 and 1 depend on a moving object's pose
    // at frame.
    const Transform t = OutputTransform(object, xf, mode);
    if (mode != 2 && phase.GetObjHasHistory(object, 0)) {
        if (isCamera)
            MapPath(object, t);
        else
            MapMovingObjectPath(object, CameraOf(scene, object), t);
    }
    MapTrackers(object, t);
    if (!isCamera) return;

    ScaleAnamorphDistance(object);
    for (Pint j = 0; j < count; ++j) {
        if (j == object || CameraOf(scene, j) != object) continue;
        // Mode 2 scales the trackers and leaves the path; the path then follows the camera's
        // transform in the next line. With s 1 there is nothing to scale.
        if (s != 1) Apply(j, kIdentity, 2 | (flags & kHandledBits));
        if (phase.GetObjHasHistory(j, 0)) MapPath(j, t);
    }
}

Transform TransformRun::OutputTransform(Pint object, const Transform& xf, int mode) {
    if (IsCamera(object) || mode > 2) return xf;
    if (mode == 2) return kIdentity;
    if (mode == 0) {
        // Goes from object coordinates out, through s and xf, and back. With shifts only, m 10, s
        // 2 and identity xf give 20 - 10 = 10: a point at 1 becomes 2 * 1 + 10 = 12, matching (1 +
        // 10) * 2 - 10.
        const Transform m = phase.GetObjTrans(object, frame);
        return Scaled(m, s) * xf * m.Inv();
    }
    Transform m;
    phase.GetObjTrans(object, frame, m, nullptr);
    return m * xf;
}

// Every key K of the object's solved path becomes K_s * t.
void TransformRun::MapPath(Pint object, const Transform& t) {
    const int entries = PathEntries(scene, object);
    for (int j = 0; j < entries; ++j) {
        OldTransformKey key;
        if (phase.GetObjXFKey(object, j, key, 0) == 0) continue;
        Transform mapped = Scaled(key.xf, s) * t;
        // A turn mixes the axes, so the per-axis bits survive only without one; otherwise 0x3f05
        // becomes 0x05.
        const int keytypes = RotationUnchanged(t) ? key.keytypes : key.keytypes & ~kAxisNotKeyedBits;
        phase.SetObjSolveTrans(object, j, mapped, key.val, keytypes);
    }
    phase.CalcPathSpline(object, 0, 1);
}

// A moving object's key K, relative to its camera C, becomes (A_s * t)^-1 * C with A = C * K^-1.
void TransformRun::MapMovingObjectPath(Pint object, Pint camera, const Transform& t) {
    const int entries = PathEntries(scene, object);
    for (int j = 0; j < entries; ++j) {
        OldTransformKey key;
        if (phase.GetObjXFKey(object, j, key, 0) == 0) continue;
        const Transform c = phase.GetObjTrans(camera, j);
        const Transform a = c * key.xf.Inv();
        // With s 1 and t identity this gives K back. With shifts only, C 10 and K 4 make A 6; s 2
        // makes it 12, and the new key is -12 + 10 = -2.
        Transform mapped = (Scaled(a, s) * t).Inv() * c;
        const int keytypes = RotationUnchanged(t) ? key.keytypes : key.keytypes & ~kAxisNotKeyedBits;
        phase.SetObjSolveTrans(object, j, mapped, key.val, keytypes);
    }
    phase.CalcPathSpline(object, 0, 1);
}

void TransformRun::MapTrackers(Pint object, const Transform& t) {
    for (const TkInt tracker : TrackersOf(scene, object)) {
        if (phase.GetTrackerIsSolved(tracker) == 1 && !phase.IsZWT(tracker)) {
            const Vector p = phase.GetTrackerSolvePos(tracker);
            // A far tracker is a direction: it turns with t but is neither scaled nor shifted.
            phase.SetTrackerSolvePos(tracker, Map(p, s, t, phase.GetTrackerGotFar(tracker) != 0), 1);
        }
        const int length = phase.GetTrackerIndividualPathLength(tracker);
        for (int k = 0; k < length; ++k) {
            Vector q;
            const int state = phase.GetTrackerIndividualPath(tracker, k, &q);
            if (state != 0) phase.SetTrackerIndividualPath(tracker, k, Map(q, s, t, false), state);
        }
        // The lock needs its three low bits together: 7 qualifies, 3 does not unless the tracker
        // is a seed. Far is judged here by the wanted state, not the solved one.
        if (phase.GetTrackerIsSeed(tracker) || (phase.GetTrackerAxisLock(tracker) & 7) == 7) {
            const Vector q = phase.GetTrackerSeedPos(tracker);
            phase.SetTrackerSeedPos(tracker, Map(q, s, t, phase.GetTrackerWantFar(tracker) != 0));
        }
    }
}

void TransformRun::ScaleAnamorphDistance(Pint camera) {
    const int keys = phase.ObjAnamorphDistanceNumKey(camera);
    for (int i = 0; i < keys; ++i) {
        const int keyFrame = phase.ObjAnamorphDistanceKeyFrame(camera, i);
        phase.SetObjAnamorphDistance(camera, keyFrame, phase.GetObjAnamorphDistance(camera, keyFrame) * s);
    }
}

}  // namespace

Pint Phase::IndirectFrom(Pint object) {
    const Scene* scene = owner->GetScene();
    Pint master = -1;
    for (const TkInt t : TrackersOf(scene, object)) {
        const Pint other = ObjectOfTracker(scene, GetTrackerLink(t));
        if (other < 0 || other == object) continue;
        // Two different targets mean no single master: links to objects 2 and 2 give 2, links to 2
        // and 5 give -1. Trackers linked within the object itself are passed over.
        if (master >= 0 && other != master) return -1;
        master = other;
    }
    return master;
}

int Phase::ApplyTransform(Pint object, int frame, double s, const Transform& xf, int flags) {
    // The done marks live for this one call, so a second call transforms again. The result is 0
    // even for an object that Apply turns away.
    TransformRun(*this, frame, s).Apply(object, xf, flags);
    return 0;
}
