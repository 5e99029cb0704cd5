// An object's lens settings: the lens record at a frame, the keyed advanced coefficients and
// anamorphic distance, the animation tests and the resets. Also the field-of-view read that the
// classic animation test needs, and the projection transform built from it.

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/LensPass.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Serves lens data from two kinds of storage: key channels for the advanced coefficients and the
// anamorphic distance, reached through KeyAccessor, and plain fields for the classic settings. The
// animation test branches on the lens model: a classic lens is judged by whether the field of view
// changes over the shot, an advanced one by whether a coefficient channel in use is not constant.
// Field-of-view reads take the solved list once it has elements and the seed list until then. The
// resets write neutral values back to the same fields and channels.
constexpr double kThirdPi = 1.0471975511965976;
constexpr int kZoomFlag = 1 << 8;

bool IsAdvancedModel(int type) { return type >= kLensRadial4 && type <= kLensTypeCount; }

// The solve mode of advanced coefficient n (a byte of list 139; its prototype past the end).
int SolveMode(const Scene* scene, Pint p, int n) {
    unsigned char mode;
    ReadElement(scene, 3, p, objf::kAdvSolveModes, n, &mode, 1);
    return mode;
}

}  // namespace

// The list is chosen as a whole, not frame by frame: once the solved list has an element, a frame
// with status 0 there does not fall back to the seed list. fov is written whatever the status, so
// a caller that needs a real value must test the result.
int ObjectAccess::GetObjFOV(Pint p, int frame, double& fov) const {
    const Scene* scene = GetScene();
    const int list = scene->GetCount(3, p, objf::kSolvedFov) > 0 ? objf::kSolvedFov : objf::kSeedFov;
    const int count = scene->GetCount(3, p, list);
    // With 100 elements, frame 150 reads element 99 and frame -3 reads element 0. An empty list
    // also asks for element 0, which yields the list's prototype.
    const int element = count == 0 || frame < 0 ? 0 : frame < count ? frame : count - 1;
    FovKey key;
    ReadElement(scene, 3, p, list, element, &key, sizeof key);
    fov = key.fov;
    return key.valid;
}

void ObjectAccess::GetLensTrans(Pint p, int frame, Transform& out) const {
    double fov = 0;
    GetObjFOV(p, frame, fov);
    const Scene* scene = GetScene();
    const double aspect = scene->GetD(1, scene->GetI(3, p, objf::kShot), shotf::kAspect);
    // Half the full horizontal angle sets the scale: a field of view of 90 degrees gives s = 1,
    // and an aspect of 1.5 then makes the vertical entry -1.5. The angle must lie between 0 and pi
    // for s to be positive.
    const double s = 1 / std::tan(fov / 2);
    out = {{{s, 0, 0}, {0, -s * aspect, 0}, {0, 0, -1}}, {0, 0, 0}};
}

void ObjectAccess::GetObjLensModel(Pint p, int frame, SolverLensModel& out) {
    ObjectLensPass(GetScene(), p).LensAt(frame, out);
}

double ObjectAccess::GetObjAdvLensParm(int n, Pint p, int frame) {
    return KeyAccessor(1, GetScene(), 3, p, objf::kAdvLens + n).GetDbl(frame);
}

void ObjectAccess::SetObjAdvLensParm(int n, Pint p, int frame, double value) {
    // The coefficient channels are consecutive fields from kAdvLens on, so an n outside the range
    // would write to a field that is not a coefficient.
    if (n < 0 || n >= kAdvLensCoefficients) return;
    KeyAccessor(1, GetScene(), 3, p, objf::kAdvLens + n).SetKeyDbl(frame, value);
}

int ObjectAccess::ChannelKeyFrame(Pint p, int field, int k) const {
    const Scene* scene = GetScene();
    const int count = scene->GetCount(3, p, field);
    GenKey key;
    // An index outside the keys is turned into count, one past the last, which reads the channel's
    // prototype: with 3 keys, both k = 7 and k = -1 read element 3. Only a failed read gives -1
    // directly.
    if (!ReadElement(scene, 3, p, field, k >= 0 && k < count ? k : count, &key, sizeof key)) return -1;
    return key.frame;
}

int ObjectAccess::ObjAdvLensParmKeyFrame(int n, Pint p, int k) {
    return ChannelKeyFrame(p, objf::kAdvLens + n, k);
}

double ObjectAccess::GetObjAnamorphDistance(Pint p, int frame) {
    return KeyAccessor(1, GetScene(), 3, p, objf::kAnamorphDistance).GetDbl(frame);
}

void ObjectAccess::SetObjAnamorphDistance(Pint p, int frame, double value) {
    KeyAccessor(1, GetScene(), 3, p, objf::kAnamorphDistance).SetKeyDbl(frame, value);
}

int ObjectAccess::ObjAnamorphDistanceKeyFrame(Pint p, int k) {
    return ChannelKeyFrame(p, objf::kAnamorphDistance, k);
}

// Returns 0 for a distance of zero throughout, 1 for a constant nonzero one and 2 for one that
// varies. A channel that is 0 at frame 0 and nonzero at a later key therefore gives 2, provided it
// has at least two keys.
int ObjectAccess::ObjHasAnamorphDistance(Pint p) {
    KeyAccessor channel(1, GetScene(), 3, p, objf::kAnamorphDistance);
    const double first = channel.GetDbl(0);
    const int present = first != 0;
    if (channel.keyCount < 2) return present;
    for (int j = 0; j < channel.keyCount; ++j) {
        const double v = channel.GetDbl(channel.keys[j].frame);
        if (v != first || std::isnan(v)) return 2;
    }
    return present;
}

int ObjectAccess::ObjHasAnimatedAdvLensDistortion(Pint p) {
    const int type = GetScene()->GetI(3, p, objf::kLensModel);
    if (!IsAdvancedModel(type)) return 0;
    // Only the coefficients the current model uses are tested, so keys left in higher channels do
    // not make the lens count as animated.
    const int count = AdvLensCoefficientCount(type);
    for (int n = 0; n < count; ++n)
        if (!KeyAccessor(1, GetScene(), 3, p, objf::kAdvLens + n).IsConstant()) return 1;
    return 0;
}

int ObjectAccess::ObjHasAnimatedLensDistortion(Pint p) {
    const Scene* scene = GetScene();
    if (scene->GetI(3, p, objf::kLensModel) != kLensClassic) return ObjHasAnimatedAdvLensDistortion(p);
    // The zoom flag and a nonzero squash slope are the two settings that lead to the field-of-view
    // scan; with neither, a classic lens counts as constant.
    if (!(scene->GetI(3, p, objf::kLensFlags) & kZoomFlag) && scene->GetD(3, p, objf::kSquashSlope) == 0.0)
        return 0;
    const int shot = scene->GetI(3, p, objf::kShot);
    const int first = scene->GetI(1, shot, shotf::kFirstFrame);
    const int last = scene->GetI(1, shot, shotf::kLastFrame);
    if (first >= last) return 0;
    // Frames past the end of the list read its last element, so the frames beyond it add nothing.
    const int listed = scene->GetCount(
        3, p, scene->GetCount(3, p, objf::kSolvedFov) > 0 ? objf::kSolvedFov : objf::kSeedFov);
    // With 50 listed frames and a shot of 0 to 200, the scan ends at frame 50, which already reads
    // element 49 again. An empty list makes end 0, so nothing is compared.
    const int end = last < listed ? last : listed;
    double fov0, fov;
    GetObjFOV(p, first, fov0);
    for (int f = first + 1; f <= end; ++f) {
        GetObjFOV(p, f, fov);
        if (fov != fov0) return 1;
    }
    return 0;
}

void ObjectAccess::ResetLensDistortion(Pint p, int flags) {
    Scene* scene = GetScene();
    // The unsigned cast lets bit 31 be tested like the others. Passing -1 resets every field
    // below; bits 8 to 29 select nothing.
    auto bit = [flags](int b) { return (static_cast<unsigned>(flags) >> b & 1) != 0; };
    if (bit(31)) SetInt(scene, 0, 3, p, objf::kLensFlags);
    if (bit(0)) SetDouble(scene, 0.0, 3, p, objf::kDistort);
    if (bit(1)) SetDouble(scene, 0.0, 3, p, objf::kCubic);
    if (bit(2)) SetDouble(scene, 0.0, 3, p, objf::kQuartic);
    if (bit(3)) {
        const double centre[2] = {0, 0};
        scene->Set(DT_PNT, centre, sizeof centre, 3, p, objf::kCentre);
    }
    if (bit(4)) SetDouble(scene, 1.0, 3, p, objf::kEccentricity);
    if (bit(6)) SetDouble(scene, kThirdPi, 3, p, objf::kSquashFov);
    if (bit(5)) SetDouble(scene, 1.0, 3, p, objf::kSquashSlope);
    if (bit(7)) SetDouble(scene, 0.0, 3, p, 123);
    if (bit(30)) SetInt(scene, 0, 3, p, 124);
}

// For kind 3 the result is the number of channels set to neutral values; the other kinds return
// what CheckAdvLensParms reports.
int ObjectAccess::ResetObjAdvLensParms(Pint p, int kind) {
    Scene* scene = GetScene();
    if (!HasEntity(scene, 3, p)) return 0;
    const int type = scene->GetI(3, p, objf::kLensModel);
    const int count = AdvLensCoefficientCount(type);
    if (kind == 1) {
        const char zero = 0;
        MakeList(scene, DT_CHAR, &zero, 1, 3, p, objf::kAdvSolveModes);
        // Once the modes are all 0, a later call with kind 3 leaves the channels alone, since it
        // acts only on modes 1, 2 and 3.
        for (int n = 0; n < count; ++n) scene->Set(DT_CHAR, &zero, 1, 3, p, objf::kAdvSolveModes, n);
        return CheckAdvLensParms(scene, type, 3, p, objf::kAdvLens, 1);
    }
    if (kind != 3) return CheckAdvLensParms(scene, type, 3, p, objf::kAdvLens, kind);
    if (!IsAdvancedModel(type)) return 0;
    int reset = 0;
    for (int n = 0; n < count; ++n) {
        const int mode = SolveMode(scene, p, n);
        KeyAccessor channel(1, scene, 3, p, objf::kAdvLens + n);
        if (mode == 1) {
            // Channels in mode 1 lose keys instead of getting neutral values, and they are not
            // counted in the result.
            channel.DeleteKeys(0, 8, 0);
        } else if ((mode == 2 || mode == 3) && channel.keyCount > 0) {
            const double neutral = AdvLensNeutralValue(type, n);
            // The keys stay at their frames and only their values change, so the channel keeps its
            // timing while each key holds the model's neutral value for that coefficient.
            for (int j = 0; j < channel.keyCount; ++j) channel.SetKeyDbl(channel.keys[j].frame, neutral);
            ++reset;
        }
    }
    return reset;
}

int ObjectAccess::ResetObjAdvLensParm(int n, Pint p) {
    Scene* scene = GetScene();
    if (n < 0 || n >= kAdvLensCoefficients || !HasEntity(scene, 3, p)) return 0;
    const double neutral = AdvLensNeutralValue(scene->GetI(3, p, objf::kLensModel), n);
    // The old channel has to go before the new one is made; in the reverse order this call would
    // discard the fresh channel with its neutral value.
    scene->SetTree(nullptr, 3, p, objf::kAdvLens + n);
    MakeChannel(scene, 3, p, objf::kAdvLens + n, {{neutral, 0, 0}, -1, 1});
    return scene->GetSafeType(3, p, objf::kAdvLens + n) == 2;
}
