/*
 * Loads one lens parameter from the scene and answers its value at a solver frame. The constructor
 * turns the scene's keys into one of several stores: plain keys, keys with a blend table,
 * per-frame values or a spline over a driver track. Value and Activate pick their path by which
 * store is filled, so the constructor's choices decide both. Activate is called as frames enter
 * the solve and marks which unknowns may then be solved.
 */
#include "Mave/Main/solver/ParmTrace.h"

#include <algorithm>

#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kAnamorphicDistance = -1;

ParmKey MakeKey(double value, int frame) { return {value, value, frame, 0, -1, 0}; }

}  // namespace

ParmTrace::ParmTrace(Phase* phase, LensTrace* owner, int whichParm, int parmMode)
    : crank(owner->crank),
      lens(owner),
      objIndex(owner->camObj),
      shot(owner->shot),
      mode(parmMode),
      which(whichParm),
      nFrames(owner->nFrames) {
    // An ignored parameter never touches the scene and keeps no keys, so its Value is 0 while no
    // driver is set.
    if (mode == kParmIgnored) return;
    int keyCount = 0;
    if (which >= 0)
        keyCount = phase->ObjAdvLensParmNumKey(which, objIndex);
    else if (which == kAnamorphicDistance)
        keyCount = phase->ObjAnamorphDistanceNumKey(objIndex);
    keyCount = std::max(keyCount, 0);
    auto keyFrame = [&](int j) {
        return which >= 0 ? phase->ObjAdvLensParmKeyFrame(which, objIndex, j)
                          : phase->ObjAnamorphDistanceKeyFrame(objIndex, j);
    };
    const double v0 = Read(phase, 0);

    if (mode == kParmFixed) {
        keys.push_back(MakeKey(v0, 0));
    } else if (mode == kParmDriven) {
        nSpline = keyCount;
        for (int j = 0; j < keyCount; ++j) {
            const int f = keyFrame(j);
            splineX.push_back(f);
            splineY.push_back(Read(phase, f));
        }
        if (nSpline >= 2) {
            const double x0 = splineX.front(), span = splineX.back() - x0;
            // Key positions are mapped linearly onto 0..1, the range in which the driver's value
            // is looked up: keys at 10, 20 and 50 become 0, 0.25 and 1.
            for (double& x : splineX) x = span != 0 ? (x - x0) / span : 0;
        }
        splineY2.assign(nSpline, 0.0);
        if (nSpline > 0) spline(splineX.data(), splineY.data(), nSpline, splineY2.data());
    } else if (mode == kParmPerFrame) {
        for (int j = 0; j < nFrames; ++j) {
            const double v = Read(phase, lens->frames[j]);
            perFrame.push_back({v, v, 0});
        }
    } else if (keyCount == 0) {
        keys.push_back(MakeKey(v0, 0));
    } else {
        for (int j = 0; j < keyCount; ++j) {
            const int f = keyFrame(j);
            keys.push_back(MakeKey(Read(phase, f), f));
        }
    }
    nKeys = static_cast<int>(keys.size());
    // Only a keyed track changes mode; a known track with one key stays known, so Activate still
    // leaves it alone.
    if (mode == kParmKeyed && nKeys == 1) mode = kParmFixed;
    if ((mode == kParmKnown || mode == kParmKeyed) && nKeys >= 2) BuildBlend(lens->frames);
}

double ParmTrace::Read(Phase* phase, int frame) const {
    if (which >= 0) return phase->GetObjAdvLensParm(which, objIndex, frame);
    if (which == kAnamorphicDistance) return phase->GetObjAnamorphDistance(objIndex, frame);
    return 0;
}

// The key index only moves forward, so frames and keys must both ascend. With keys at 10 and 20,
// frame 5 gives key 0 with t 0, frame 14 gives key 0 with t 0.4, and frame 25 gives key 1 with t
// 0.
void ParmTrace::BuildBlend(const std::vector<int>& frames) {
    blend.resize(nFrames);
    int i = 0;
    for (int k = 0; k < nFrames; ++k) {
        const int f = frames[k];
        while (i + 1 < nKeys && keys[i + 1].frame <= f) ++i;
        if (f <= keys[i].frame || i + 1 >= nKeys)
            blend[k] = {i, 0.0f};
        else
            blend[k] = {i,
                        static_cast<float>(double(f - keys[i].frame) / (keys[i + 1].frame - keys[i].frame))};
    }
}

double ParmTrace::Value(int frame) const {
    if (!perFrame.empty()) return perFrame[frame].value;
    if (driver) {
        const double v = driver->Value(frame);
        const int n = nSpline;
        if (n == 0) return 0;
        // Outside the spline's range the end values hold; nothing is extrapolated.
        if (n == 1 || v <= splineX[0]) return splineY[0];
        if (v >= splineX[n - 1]) return splineY[n - 1];
        double value = 0;
        splinder(splineX.data(), splineY.data(), splineY2.data(), n, v, &value, nullptr);
        return value;
    }
    if (!blend.empty()) {
        const ParmBlend& b = blend[frame];
        // The next key is read only when t > 0, because t is 0 on the last key, which has no
        // successor.
        if (b.t > 0) return (1 - b.t) * keys[b.key].value + b.t * keys[b.key + 1].value;
        return keys[b.key].value;
    }
    return keys.empty() ? 0 : keys[0].value;
}

void ParmTrace::Activate(int frame) {
    if (mode == kParmKnown || mode == kParmDriven || mode == kParmIgnored) return;
    if (!perFrame.empty()) {
        // The start value comes from the frame activated last, not from the neighbouring index, so
        // the order of calls matters.
        if (lastActivated >= 0) perFrame[frame].value = perFrame[lastActivated].value;
        perFrame[frame].active = 1;
        lastActivated = frame;
        return;
    }
    if (!blend.empty()) {
        ActivateBlended(frame);
        return;
    }
    if (!keys.empty()) keys[0].active = 1;
}

void ParmTrace::ActivateBlended(int frame) {
    const ParmBlend& b = blend[frame];
    ParmKey& lo = keys[b.key];
    if (b.t == 0) {
        lo.active = 1;
        return;
    }
    ParmKey& hi = keys[b.key + 1];
    if (lo.active && hi.active) return;
    // Counts the calls that found this pair not fully active. With only the low key active, frames
    // at t 0.5 do not add the high key until uses exceeds 2, so the fourth counted call adds it
    // whatever its t.
    const int uses = lo.useCount++;
    if (!lo.active && !hi.active) {
        (b.t > 0.5 ? hi : lo).active = 1;
    } else if (hi.active) {
        if (b.t < 0.45 || uses > 2) lo.active = 1;
    } else if (b.t > 0.55 || uses > 2) {
        hi.active = 1;
    }
}
