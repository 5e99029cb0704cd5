// Fuzz that moves a solution slightly away from a possibly degenerate start before a bundle step.

#include "Mave/Main/solver/Jiggle.h"

#include <cmath>

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/ObjTrace.h"

// The sequence depends on the order of calls: an extra or missing draw shifts all later fuzz.
RRand48 jiggle(271828182, 141421356);

namespace {

// A fuzz value of 0.01 therefore turns by up to 1 degree either way.
constexpr double kHundredDegrees = 1.7453292519943295;  // radians per unit of an angle fuzz value

double Fuzz(double amp) { return amp * (2 * jiggle.Uniform() - 1); }

// Adds fuzz to each of x, y, z whose bit (1, 2, 4) is clear in locked.
void FuzzAxes(Vector& v, double amp, int locked) {
    // A locked axis draws no number, so locks also change what later axes receive.
    if (!(locked & 1)) v.x += Fuzz(amp);
    if (!(locked & 2)) v.y += Fuzz(amp);
    if (!(locked & 4)) v.z += Fuzz(amp);
}

int WantsConstraints(const ObjTrace& o) {
    return o.lens && o.lens->crank ? o.lens->crank->wantConstraints : 0;
}

// Hold frames are left alone, as their poses are tied to one another.
bool IsFuzzedFrame(const ObjTrace& o, int k) {
    return o.frameActive[k] && (o.holdFrame.empty() || !o.holdFrame[k]);
}

// Frames past the list count as unlocked.
int HardLocks(const ObjTrace& o, int k) {
    return k < static_cast<int>(o.hardLockBits.size()) ? o.hardLockBits[k] : 0;
}

}  // namespace

void ObjTrace::JigglePoints(double value) {
    if (value == 0) return;
    const double amp = value * worldSize;
    for (const auto& p : points) {
        // Linked trackers aren't moved independently of their partners.
        if (!p->active || p->linkTrace) continue;
        FuzzAxes(p->cur, amp, p->pegLock);
        if (!p->wantFar) continue;
        // A far tracker stands for a direction, so it is put back at distance worldSize and the
        // fuzz changes just its bearing.
        const double r = std::sqrt(p->cur.x * p->cur.x + p->cur.y * p->cur.y + p->cur.z * p->cur.z);
        if (r == 0) continue;
        p->cur = {p->cur.x * worldSize / r, p->cur.y * worldSize / r, p->cur.z * worldSize / r};
    }
}

void ObjTrace::JigglePath(double value) {
    if (value == 0 || isTripod || nFrames == 0) return;
    const double amp = value * worldSize;
    const bool positionsLocked = WantsConstraints(*this) && !lockPos.empty();
    for (int k = 0; k < nFrames; ++k)
        if (IsFuzzedFrame(*this, k)) FuzzAxes(pos[k], amp, positionsLocked ? HardLocks(*this, k) : 0);
}

void ObjTrace::JiggleRotate(double value) {
    if (value == 0 || nFrames == 0) return;
    const double amp = value * kHundredDegrees;
    const bool anglesLocked = WantsConstraints(*this) && !lockAng.empty();
    for (int k = 0; k < nFrames; ++k) {
        if (!IsFuzzedFrame(*this, k)) continue;
        // Per-frame locks take the place of the general roll lock when constraints are wanted.
        const int locked = anglesLocked ? HardLocks(*this, k) : rollLocked ? kLockRoll : 0;
        Vector delta{0, 0, 0};
        // Angle locks sit in bits 3 to 5, and the shift brings them to the 1, 2, 4 of FuzzAxes: 32
        // becomes 4.
        FuzzAxes(delta, amp, locked >> 3);
        Vector a;
        if (angles.empty())
            TPRfromR(a, rot[k], kind);
        else
            a = angles[k];
        a = {a.x + delta.x, a.y + delta.y, a.z + delta.z};
        // Stored angles and matrix must describe the same pose, so both are updated.
        if (!angles.empty()) angles[k] = a;
        RfromTPR(rot[k], a, kind);
    }
}
