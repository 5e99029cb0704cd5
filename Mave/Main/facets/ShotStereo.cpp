// The stereo rig description of a shot: its reset, its keyed values and weights, the trimming of its
// axis locks, and the rig values measured between the two cameras.

#include <cmath>
#include <cstdint>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kRigValues = 6;
constexpr int kRigValue = 90;   // 90 + k: rig value k
constexpr int kRigWeight = 96;  // 96 + k: weight of rig value k
constexpr int kRigMode = 84;    // 84 + k: mode of rig value k
constexpr int kLeftEye = 1;
constexpr int kRightEye = 2;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// A new shot first gets its channels and lock list, because the common part below then works on
// them. An existing shot skips that and only has its modes, keys and locks reset.
void ShotAccess::ResetStereoGeometry(ShInt shot, int newShot) {
    Scene* scene = GetScene();
    if (newShot) {
        for (int k = 0; k < kRigValues; ++k) {
            // Only rig value 0, the distance between the cameras, has a nonzero default; each
            // weight starts at 60.
            MakeChannel(scene, 1, shot, kRigValue + k, {{k == 0 ? 0.065 : 0.0, 0, 0}, -1, 1});
            MakeChannel(scene, 1, shot, kRigWeight + k, {{60, 0, 0}, -1, 1});
        }
        const int zero = 0;
        MakeList(scene, DT_INT, &zero, sizeof zero, 1, shot, shotf::kStereoLocks);
    }
    SetInt(scene, 1, 1, shot, shotf::kDominance);
    for (int k = 0; k < kRigValues; ++k) {
        SetInt(scene, 0, 1, shot, kRigMode + k);
        DeleteChannelKeys(shot, kRigValue + k, 0, 8);
        DeleteChannelKeys(shot, kRigWeight + k, 0, 8);
    }
    // From frame 0 nothing is carried over, so mask 255 clears bits 0 to 7 and 16 to 23 of the
    // words.
    TruncateStereoAxisLock(shot, 0, 255);
}

// From firstFrame on, the masked bits are held at their state on the frame before, and their
// partners 16 bits higher are cleared; other bits stay. With mask 1, firstFrame 10 and word 9
// equal to 0x10001, carry is 1, so a word 10 of 0x10000 becomes 1.
void ShotAccess::TruncateStereoAxisLock(ShInt shot, int firstFrame, int mask) {
    Scene* scene = GetScene();
    if (firstFrame < 0) firstFrame = 0;  // a negative element index would name the list itself
    const int frames = FrameCount(shot);
    const int listed = scene->GetCount(1, shot, shotf::kStereoLocks);
    // Covers listed words beyond the shot's frames as well as frames that have no word yet.
    const int limit = frames > listed ? frames : listed;
    const uint32_t bits = static_cast<uint32_t>(mask);
    const uint32_t carry =
        firstFrame > 0
            ? static_cast<uint32_t>(scene->GetI(1, shot, shotf::kStereoLocks, firstFrame - 1)) & bits
            : 0;
    const uint32_t keep = ~(bits | bits << 16);
    for (int j = firstFrame; j < limit; ++j) {
        const uint32_t word = static_cast<uint32_t>(scene->GetI(1, shot, shotf::kStereoLocks, j));
        const uint32_t trimmed = (word & keep) | carry;
        // Past the list every word is the prototype: when it stays, so do all the rest.
        if (trimmed == word && j >= listed) break;
        if (trimmed != word) SetInt(scene, static_cast<int>(trimmed), 1, shot, shotf::kStereoLocks, j);
    }
}

double ShotAccess::GetShotStereoChanValue(int k, ShInt shot, int frame) {
    return ChannelAt(shot, kRigValue + k, frame);
}

double ShotAccess::GetShotStereoChanWeight(int k, ShInt shot, int frame) {
    return ChannelAt(shot, kRigWeight + k, frame);
}

int ShotAccess::SetShotStereoChanFixedValue(int k, ShInt shot, double value) {
    // Without this check k = 6 would reach field 96, the weight of rig value 0, and overwrite it.
    if (k < 0 || k >= kRigValues) return -1;
    KeyAccessor channel(1, GetScene(), 1, shot, kRigValue + k);
    channel.DeleteKeys(0, 8, 1);
    return channel.SetKeyDbl(0, value);
}

// Measures the rig from the two solved cameras, with the dominant one as the reference A. Returns
// 0 with all six values at zero when there is no partner or either camera has no transform on the
// frame. The angles undo RigTransform in StereoPanSet.cpp, so the signs and order here must change
// together with it.
int ShotAccess::GetShotStereoActuals(Pint object, int frame, double* values) const {
    for (int k = 0; k < kRigValues; ++k) values[k] = 0;
    const ObjectAccess& objects = GetObjectFacet();
    const Pint partner = objects.OtherStereo(object);
    if (partner < 0) return 0;
    const Scene* scene = GetScene();
    const int eye = scene->GetI(1, scene->GetI(3, object, objf::kShot), shotf::kStereoEye);
    const Pint left = eye == kLeftEye ? object : partner;
    const Pint right = eye == kRightEye ? object : partner;
    // The mode is read from the left shot: 0 and 2 make the left camera dominant, and 2 and 3 also
    // give half the vergence to the direction.
    const int mode = scene->GetI(1, scene->GetI(3, left, objf::kShot), shotf::kDominance);

    Transform leftXf, rightXf;
    if (objects.GetObjTrans(left, frame, leftXf, nullptr) == 0) return 0;
    if (objects.GetObjTrans(right, frame, rightXf, nullptr) == 0) return 0;
    const bool leftDominant = mode == 0 || mode == 2;
    const Transform& A = leftDominant ? leftXf : rightXf;
    const Transform& B = leftDominant ? rightXf : leftXf;
    const double F = leftDominant ? -1 : 1;
    const double H = mode == 2 || mode == 3 ? -0.5 : 0;

    // These are the components of B's third axis along A's first and third axes, so v is the turn
    // between the cameras in that plane. F then makes the sign independent of which camera is
    // dominant.
    const double y = -Dot(A.r[0], B.r[2]), x = Dot(A.r[2], B.r[2]);
    const double v = std::atan2(y, x);
    values[3] = F * v;
    values[4] = std::atan2(-Dot(A.r[1], B.r[2]), std::sqrt(x * x + y * y));
    values[5] = std::atan2(Dot(A.r[1], B.r[0]), Dot(A.r[1], B.r[1]));
    const double d[3] = {B.t[0] - A.t[0], B.t[1] - A.t[1], B.t[2] - A.t[2]};
    values[0] = std::sqrt(Dot(d, d));
    // Takes out the vergence share that RigTransform adds to the direction: in mode 2 a vergence
    // of 0.1 contributes -0.05 here.
    values[1] = F * v * H;
    // Cameras at the same place have no direction between them, so elevation stays 0 and only the
    // vergence share remains in values[1].
    if (values[0] != 0) {
        const double p = Dot(d, A.r[0]), q = -Dot(d, A.r[2]), r = Dot(d, A.r[1]);
        values[1] += std::atan2(q, -F * p);
        values[2] = std::atan2(r, std::sqrt(p * p + q * q));
    }
    return 1;
}
