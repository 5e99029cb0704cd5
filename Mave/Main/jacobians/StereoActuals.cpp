// The six rig values of a stereo pair from the two eyes' current poses.

#include <cmath>

#include "Mave/Main/jacobians/StereoRig.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

StereoRig MeasureRig(const ObjTrace& left, const ObjTrace& right, int frame) {
    StereoRig rig;
    // Dominance 0 and 2 make the left eye the reference, other values the right; 2 and 3 also
    // measure direction from the mid-line. A missing lens counts as 0.
    const int dominance = left.lens ? left.lens->dominance : 0;
    const bool leftDominant = dominance == 0 || dominance == 2;
    rig.dominant = leftDominant ? &left : &right;
    rig.secondary = leftDominant ? &right : &left;
    rig.side = leftDominant ? 1 : -1;
    rig.midLine = dominance == 2 || dominance == 3;
    const Rot3& RA = rig.dominant->rot[frame];
    const Rot3& RB = rig.secondary->rot[frame];
    const Vector& pA = rig.dominant->pos[frame];
    const Vector& pB = rig.secondary->pos[frame];
    // Both quantities are in the dominant eye's axes, so parallel eyes give an identity relative
    // rotation.
    rig.baseline = RA * Vector{pB.x - pA.x, pB.y - pA.y, pB.z - pA.z};
    rig.relative = RA * Transposed(RB);
    const Vector& b = rig.baseline;
    const auto& M = rig.relative.m;
    const double s = rig.side;
    double* v = rig.values;
    v[kRigDistance] = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    v[kRigVergence] = -s * std::atan2(-M[0][2], M[2][2]);
    v[kRigTilt] = std::atan2(-M[1][2], std::sqrt(M[0][2] * M[0][2] + M[2][2] * M[2][2]));
    v[kRigRoll] = std::atan2(M[1][0], M[1][1]);
    // Coinciding eyes have no baseline direction, so both angles keep the rig's initial values.
    if (v[kRigDistance] > 0) {
        // The side sign makes direction 0 for a purely sideways baseline with either eye dominant:
        // s = -1 and b.x = -2 still give a positive 2.
        v[kRigDirection] = std::atan2(-b.z, s * b.x);
        v[kRigElevation] = std::atan2(b.y, std::sqrt(b.x * b.x + b.z * b.z));
    }
    // Needs the vergence computed above: direction 0.10 with vergence 0.04 becomes 0.08.
    if (rig.midLine) v[kRigDirection] -= v[kRigVergence] / 2;
    return rig;
}

void ObjTrace::GetStereoActuals(ObjTrace* other, int frame, double* out) const {
    const StereoRig rig = MeasureRig(*this, *other, frame);
    for (int n = 0; n < kRigChannels; ++n) out[n] = rig.values[n];
}
