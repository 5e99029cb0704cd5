/*
 * Changes one frame's pose in place and can put it back. A caller that may reject a step takes
 * FramePose::Of before ApplyPoseStep and calls Restore afterwards; both read the lens's focal
 * factor, so the object must have a lens.
 */
#include "Mave/Main/seeding/PoseStep.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/seeding/IncrementalTurn.h"
#include "Mave/Main/solver/LensTrace.h"

int PolishLockBits(const ObjTrace& o, int frame, int wantConstraints) {
    const int bits = wantConstraints && frame < static_cast<int>(o.lockBits.size()) ? o.lockBits[frame] : 0;
    // Bits without matching lock values are dropped: 0x3F on an object with positions but no
    // angles leaves 7.
    int lock = (o.lockPos.empty() ? 0 : bits & 7) | (o.lockAng.empty() ? 0 : bits & 0x38);
    if (o.rollLocked) lock |= 0x20;
    if (frame < static_cast<int>(o.holdFrame.size()) && o.holdFrame[frame]) lock |= 7;
    return lock;
}

double ApplyPoseStep(ObjTrace& o, int frame, const double* x, int n, double fraction, bool withFocal) {
    // The returned size ignores fraction: a largest entry of 0.02 applied at half strength still
    // returns 0.02.
    double largest = 0;
    for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(x[i]));
    if (!o.isTripod) {
        const double s = o.worldSize * fraction;
        o.pos[frame] = {o.pos[frame].x + s * x[3], o.pos[frame].y + s * x[4], o.pos[frame].z + s * x[5]};
    }
    const double a = fraction * x[0], b = fraction * x[1], c = fraction * x[2];
    if (!o.angles.empty()) {
        Vector& t = o.angles[frame];
        t = {t.x + a, t.y + b, t.z + c};
        RfromTPR(o.rot[frame], t, o.kind);
    } else {
        o.rot[frame] = IncrementalTurn(a, b, c) * o.rot[frame];
    }
    // The focal change is the last unknown, at index 3 for a tripod and 6 otherwise.
    if (withFocal) o.lens->focal[frame] += fraction * x[n - 1];
    return largest;
}

FramePose FramePose::Of(const ObjTrace& o, int frame) {
    return {o.rot[frame], o.angles.empty() ? Vector{0, 0, 0} : o.angles[frame], o.pos[frame],
            o.lens->focal[frame]};
}

void FramePose::Restore(ObjTrace& o, int frame) const {
    o.rot[frame] = rot;
    if (!o.angles.empty()) o.angles[frame] = angles;
    o.pos[frame] = pos;
    o.lens->focal[frame] = focal;
}
