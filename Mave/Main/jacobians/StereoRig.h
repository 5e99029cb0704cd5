#pragma once
// The geometry of a stereo pair at one solver frame, measured from the dominant eye A to the secondary
// eye B: the baseline b = R_A (p_B - p_A) in A's camera, the relative rotation M = R_A R_B^T and the six
// rig values (distance, direction, elevation, vergence, tilt, roll; radians). Shared by the rig's rows
// and its error sums, which must measure the same quantities.

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/PoseAngles.h"

struct LensTrace;
struct ObjTrace;

enum RigChannel : int {
    kRigDistance = 0,
    kRigDirection = 1,
    kRigElevation = 2,
    kRigVergence = 3,
    kRigTilt = 4,
    kRigRoll = 5,
    kRigChannels = 6,
};

struct StereoRig {
    const ObjTrace* dominant = nullptr;   // A
    const ObjTrace* secondary = nullptr;  // B
    double side = 1;                      // s: +1 with the left eye dominant, -1 with the right
    bool midLine = false;                 // direction measured from the mid-line of the optical axes
    Vector baseline{0, 0, 0};
    Rot3 relative{};
    double values[kRigChannels] = {};
};

// The rig of left (the left eye's trace, whose lens holds the dominance) and right at frame. Coincident
// positions give direction and elevation 0.
StereoRig MeasureRig(const ObjTrace& left, const ObjTrace& right, int frame);
