// Path keys that make the two cameras of a stereo pair agree with the pair's rig description.

#include <cmath>
#include <utility>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/prefs/LivePrefs.h"

namespace {

constexpr int kRigValues = 6;
constexpr int kRigMode = 84;  // shot field 84 + k: mode of rig value k
constexpr int kSeedPathBit = 1, kSolvedPathBit = 2;

// The first camera of the shot in index order, or -1.
Pint CameraOfShot(const Scene* scene, ShInt shot) {
    const int objects = scene->GetCount(3);
    for (Pint p = 0; p < objects; ++p)
        if (scene->GetI(3, p, objf::kShot) == shot && scene->GetI(3, p, objf::kCamera) == p) return p;
    return -1;
}

// The transform from the dominant camera to the other one for rig values r (distance, direction,
// elevation, vergence, tilt, roll), each scaled by fraction; sigma is +1 for a left-dominant rig, -1
// otherwise, and h the share of the vergence in the direction.
Transform RigTransform(const double* r, double fraction, double sigma, double h) {
    double x[kRigValues];
    for (int k = 0; k < kRigValues; ++k) x[k] = r[k] * fraction;
    const double s2 = std::sin(x[2]), c2 = std::cos(x[2]);
    const double s3 = std::sin(sigma * x[3]), c3 = std::cos(sigma * x[3]);
    const double s4 = std::sin(x[4]), c4 = std::cos(x[4]);
    const double s5 = std::sin(x[5]), c5 = std::cos(x[5]);
    const double sA = std::sin(x[1] + h * x[3]), cA = std::cos(x[1] + h * x[3]);
    return {{{c3 * c5 + s4 * s3 * s5, c4 * s5, s4 * c3 * s5 - s3 * c5},
             {s4 * s3 * c5 - c3 * s5, c4 * c5, s3 * s5 + s4 * c3 * c5},
             {c4 * s3, -s4, c4 * c3}},
            {x[0] * c2 * cA * sigma, x[0] * s2, -x[0] * c2 * sA}};
}

// Whether rig value k comes from its channel rather than from the cameras, by valueMode.
bool FromChannel(int valueMode, int mode) {
    if (valueMode < 0) return true;
    return valueMode == 0 ? mode != 0 : mode == 1;
}

}  // namespace

void QvoI::StereoPanSet(ShInt shot, int first, int last, int direction, int paths, int valueMode) {
    if (!InStereoShot(shot)) return;
    const ShInt left = StereoLeftShot(shot), right = StereoRightShot(shot);
    const Pint leftCamera = CameraOfShot(this, left), rightCamera = CameraOfShot(this, right);
    if (leftCamera < 0 || rightCamera < 0) return;
    const int dominance = GetI(1, left, shotf::kDominance);
    const bool rightDominant = dominance == 1 || dominance == 3;
    const Pint dominant = rightDominant ? rightCamera : leftCamera;
    const Pint other = rightDominant ? leftCamera : rightCamera;
    const double sigma = rightDominant ? -1 : 1;
    const double h = dominance == 2 || dominance == 3 ? 0.5 : 0;
    // Positive: place the other camera from the dominant one.
    const int towards = rightDominant ? -direction : direction;

    for (int f = first; f <= last; ++f) {
        double measured[kRigValues], chosen[kRigValues];
        GetShotStereoActuals(leftCamera, f, measured);
        for (int k = 0; k < kRigValues; ++k)
            chosen[k] = FromChannel(valueMode, GetI(1, left, kRigMode + k))
                            ? GetShotStereoChanValue(k, left, f)
                            : measured[k];
        Transform dominantXf, otherXf;
        const bool hasDominant = GetObjTrans(dominant, f, dominantXf, nullptr) != 0;
        const bool hasOther = GetObjTrans(other, f, otherXf, nullptr) != 0;
        std::pair<Pint, Transform> keys[2];
        int count = 0;
        if (towards > 0 && hasDominant) {
            keys[count++] = {other, RigTransform(chosen, 1, sigma, h) * dominantXf};
        } else if (towards < 0 && hasOther) {
            keys[count++] = {dominant, RigTransform(chosen, 1, sigma, h).Inv() * otherXf};
        } else if (towards == 0 && hasDominant && hasOther) {
            const Transform middle = RigTransform(measured, 0.5, sigma, h) * dominantXf;
            const Transform half = RigTransform(chosen, 0.5, sigma, h);
            keys[count++] = {other, half * middle};
            keys[count++] = {dominant, half.Inv() * middle};
        }
        for (int bit : {kSeedPathBit, kSolvedPathBit}) {
            if (!(paths & bit)) continue;
            for (int j = 0; j < count; ++j)
                SetObjXFKey(keys[j].first, f, {keys[j].second, 2, xfkey_default_keytype},
                            bit == kSeedPathBit ? 1 : 0, -1);
        }
    }

    for (int bit : {kSeedPathBit, kSolvedPathBit}) {
        if (!(paths & bit)) continue;
        const int seed = bit == kSeedPathBit ? 1 : 0;
        if (towards >= 0) CalcPathSpline(other, seed, 1);
        if (towards <= 0) CalcPathSpline(dominant, seed, 1);
    }
}
