#pragma once
// What the frame polish and its 360VR step share: the lock bits of a pass, the saved pose of a frame and
// the application of a solved step. Unknowns of a step: tilt, pan, roll changes (radians), then, unless
// the object is a tripod, the position change divided by the world size, then optionally the focal factor
// change.

#include "Mave/Main/solver/ObjTrace.h"

// Lock bits of the frame for a pass: position bits 1, 2, 4 and rotation bits 8, 0x10, 0x20 from the
// per-frame lock bits when constraints are wanted and the object has such lock values; 0x20 when the roll
// is locked; all position bits on a hold frame.
int PolishLockBits(const ObjTrace& o, int frame, int wantConstraints);

// Adds fraction·x to the frame's pose (and focal factor when withFocal; n unknowns in all) and returns the
// largest |x_i|. Angles kept by the object are stepped and the rotation rebuilt from them; otherwise the
// rotation becomes Rx·Ry·Rz·R.
double ApplyPoseStep(ObjTrace& o, int frame, const double* x, int n, double fraction, bool withFocal);

// A frame's rotation, angles (when kept), position and focal factor.
struct FramePose {
    Rot3 rot;
    Vector angles;
    Vector pos;
    double focal;

    static FramePose Of(const ObjTrace& o, int frame);
    void Restore(ObjTrace& o, int frame) const;
};
