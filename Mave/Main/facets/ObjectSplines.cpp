// Refilling an object's per-frame path and field-of-view lists from their keys.

#include <vector>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Recomputes the frames between keys in an object's seed or solved path and field-of-view lists.
// CalcPathSpline and CalcFOVSpline collect the entries marked as keys, pass them to CalcAxisSpline
// one channel at a time and write the curve back into the same list. Keys that hold at least one
// channel stay marked as keys, so a later run starts from them again, while filled entries are
// overwritten.
constexpr int kAxes = 6;
// Bits 0 to 5 of keytypes make an axis hard, and bits 8 to 13 leave it out of the key, both in the
// order used by Axis. For pan, axis 4, they are 16 and 0x1000.
constexpr int kAllAxesHard = 63;
constexpr int kKeysNoAxis = 0x3F00;
constexpr int kFilled = 1;
constexpr int kKey = 2;

// A table of n elements whose values the caller fills; false when there is no memory for it.
template <class T>
bool Sized(Tab<T>& tab, int n) {
    tab.Reserve(n);
    if (n > 0 && !tab.data) return false;
    tab.count = n;
    return true;
}

// The frames the list must cover: the shot's frame count, or the list's length when longer.
int CoveredFrames(const Scene* scene, Pint p, int count) {
    const int frames = ShotFrameCount(scene, scene->GetI(3, p, objf::kShot));
    return frames > count ? frames : count;
}

bool SameValue(double a, double b) { return a == b; }  // NaN is never the same

// Zeros of opposite sign compare equal, so a change of sign alone causes no write.
bool SameKey(const HexKey& a, const HexKey& b) {
    return SameValue(a.x, b.x) && SameValue(a.y, b.y) && SameValue(a.z, b.z) && SameValue(a.tilt, b.tilt) &&
           SameValue(a.pan, b.pan) && SameValue(a.roll, b.roll) && a.val == b.val && a.keytypes == b.keytypes;
}

double& Axis(HexKey& key, int axis) {
    double* values[kAxes] = {&key.x, &key.y, &key.z, &key.tilt, &key.pan, &key.roll};
    return *values[axis];
}

}  // namespace

// Natural splines end with second derivative 0, so the segments' second derivatives fit one array
// (a shared key is 0 in both) and a frame can be evaluated in whichever interval brackets it.
void ObjectAccess::CalcAxisSpline(int axis, const Tab<int>& keytypes, const Tab<double>& frames,
                                  const Tab<double>& values, Tab<double>& out) {
    const int skipBit = 1 << (8 + axis), hardBit = 1 << axis;
    int n = keytypes.count < frames.count ? keytypes.count : frames.count;
    if (values.count < n) n = values.count;
    std::vector<double> x, y;
    std::vector<bool> hard;
    for (int j = 0; j < n; ++j) {
        // A key can hold some axes and not others, so each axis interpolates over its own subset
        // of the keys.
        if (keytypes[j] & skipBit) continue;
        x.push_back(frames[j]);
        y.push_back(values[j]);
        hard.push_back((keytypes[j] & hardBit) != 0);
    }
    const int keys = static_cast<int>(x.size());
    if (keys == 0) {
        for (int f = 0; f < out.count; ++f) out[f] = 0.0;
        return;
    }
    std::vector<double> d(keys, 0.0);
    // A hard key ends one spline and starts the next, so the slope may break there. With keys at
    // 0, 10 and 20 and the middle one hard, the calls cover 0 to 10 and 10 to 20; otherwise one
    // call covers all three. A single key makes no call and gives a constant.
    for (int start = 0, j = 1; j < keys; ++j) {
        if (!hard[j] && j < keys - 1) continue;
        spline(&x[start], &y[start], j - start + 1, &d[start]);
        start = j;
    }
    for (int f = 0; f < out.count; ++f) {
        if (f <= x[0]) {
            out[f] = y[0];
        } else if (f >= x[keys - 1]) {
            out[f] = y[keys - 1];
        } else {
            // The search keeps x[lo] <= f < x[hi]. Frames must be strictly increasing, or h could
            // be 0; both callers append them in list order.
            int lo = 0, hi = keys - 1;
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                (x[mid] > f ? hi : lo) = mid;
            }
            const double h = x[hi] - x[lo];
            const double a = (x[hi] - f) / h, b = (f - x[lo]) / h;
            out[f] = a * y[lo] + b * y[hi] + ((a * a * a - a) * d[lo] + (b * b * b - b) * d[hi]) * h * h / 6;
        }
    }
}

void ObjectAccess::CalcPathSpline(Pint p, int seed, int zwt) {
    Scene* scene = GetScene();
    const int field = seed ? objf::kSeedPath : objf::kSolvedPath;
    if (scene->GetSafeType(3, p, field) != 2) return;
    const int n = scene->GetCount(3, p, field);
    Tab<int> keytypes;
    Tab<double> frames, values[kAxes];
    for (int j = 0; j < n; ++j) {
        HexKey key;
        ReadElement(scene, 3, p, field, j, &key, sizeof key);
        if (key.val != kKey) continue;
        keytypes.Append(key.keytypes);
        frames.Append(j);
        for (int k = 0; k < kAxes; ++k) values[k].Append(Axis(key, k));
    }
    int m = CoveredFrames(scene, p, n);
    if (keytypes.count == 0) {
        if (!seed) return;
        // A seed path without keys becomes all zero. The entries are marked filled, not key, so
        // they do not pin a later spline, and starting at the last frame brings the list to full
        // length with the first write.
        const HexKey zero = {0, 0, 0, 0, 0, 0, kFilled, kAllAxesHard};
        for (int f = m - 1; f >= 0; --f) scene->Set(DT_HEXKEY, &zero, sizeof zero, 3, p, field, f);
        return;
    }
    if (m >= 1 && n < m) {
        const HexKey grow = {0, 0, 0, 0, 0, 0, 0, kAllAxesHard};
        scene->Set(DT_HEXKEY, &grow, sizeof grow, 3, p, field, m - 1);
        const int grown = scene->GetCount(3, p, field);
        if (grown < m) m = grown;  // out of memory: fill what the list holds
    }
    // All six curves are computed before any is written back, so running out of memory on one axis
    // cannot leave frames with a mix of old and new axes.
    Tab<double> axis[kAxes];
    for (int k = 0; k < kAxes; ++k) {
        if (!Sized(axis[k], m)) return;
        CalcAxisSpline(k, keytypes, frames, values[k], axis[k]);
    }
    for (int f = 0; f < m; ++f) {
        HexKey stored;
        ReadElement(scene, 3, p, field, f, &stored, sizeof stored);
        HexKey filled = stored;
        // A key that leaves out all six axes holds nothing, so it is demoted to a filled frame.
        // Other keys keep their mark, though their left-out axes still take the interpolated
        // value.
        if (filled.val == 0 || (filled.val == kKey && (filled.keytypes & kKeysNoAxis) == kKeysNoAxis))
            filled.val = kFilled;
        for (int k = 0; k < kAxes; ++k) Axis(filled, k) = axis[k][f];
        // Unchanged frames are not written, which spares the scene needless edits.
        if (!SameKey(filled, stored)) scene->Set(DT_HEXKEY, &filled, sizeof filled, 3, p, field, f);
    }
    if (zwt) UpdateZWT(p);
}

void ObjectAccess::CalcFOVSpline(Pint p, int seed, int zwt) {
    Scene* scene = GetScene();
    const int field = seed ? objf::kSeedFov : objf::kSolvedFov;
    if (scene->GetSafeType(3, p, field) != 2) return;
    const int n = scene->GetCount(3, p, field);
    if (n == 0) return;
    Tab<int> keytypes;
    Tab<double> frames, values;
    for (int j = 0; j < n; ++j) {
        FovKey key;
        ReadElement(scene, 3, p, field, j, &key, sizeof key);
        if (key.valid != kKey) continue;
        // The field of view has a single channel, so it runs as axis 0: bit 0 makes the key hard,
        // and the skip bit is never set.
        keytypes.Append(key.keyt == 1 ? 1 : 0);
        frames.Append(j);
        values.Append(key.fov);
    }
    if (keytypes.count == 0) {
        if (!seed) return;
        // Without keys, a seed list gets a constant pi/4 over its present length only; it is not
        // extended to the shot's frame count.
        for (int f = 0; f < n; ++f) {
            FovKey key;
            ReadElement(scene, 3, p, field, f, &key, sizeof key);
            key.fov = kQuarterPi;
            key.valid = kFilled;
            scene->Set(DT_FOVKEY, &key, sizeof key, 3, p, field, f);
        }
        return;
    }
    const int m = CoveredFrames(scene, p, n);
    Tab<double> fov;
    if (!Sized(fov, m)) return;
    CalcAxisSpline(0, keytypes, frames, values, fov);
    for (int f = 0; f < m; ++f) {
        FovKey key;
        ReadElement(scene, 3, p, field, f, &key, sizeof key);
        // Keys keep their exact stored value; only the frames around them are replaced.
        if (key.valid == kKey) continue;
        key.valid = kFilled;
        key.fov = fov[f];
        scene->Set(DT_FOVKEY, &key, sizeof key, 3, p, field, f);
    }
    if (zwt) UpdateZWT(p);
}
