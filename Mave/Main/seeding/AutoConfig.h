#pragma once
// One candidate two-view start configuration of the seeders. The first start frame's camera is the frame
// of reference (centre at the origin, looking down −z); the second sits at unit distance along the
// baseline given by heading and altitude (SeedBaseline), turned by M = Ry(pan)·Rx(tilt)·Rz(roll), which
// carries first-frame coordinates into the second frame's camera. Angles in radians.
struct AutoConfig {
    double fom;  // figure of merit after refinement, lower is better
    double heading;
    double altitude;
    double tilt, pan, roll;
    double focal;  // focal factor of the first start frame, 1/tan of half the horizontal field of view
    double zoom;   // the second start frame's focal factor over the first's
};

// The rotation minimisers' parameters: tilt, pan, roll, then the zoom when it is free. WithRotation gives
// fixed with the first count of them taken from v; the bounds are ±80° for the angles and 0.5…2 for the
// zoom.
inline AutoConfig WithRotation(AutoConfig fixed, const double* v, int count) {
    fixed.tilt = v[0];
    fixed.pan = v[1];
    fixed.roll = v[2];
    if (count > 3) fixed.zoom = v[3];
    return fixed;
}
constexpr double kSeedAngleBound = 1.3962634015954636;  // 80 degrees
inline double RotationParamMin(int i) { return i < 3 ? -kSeedAngleBound : 0.5; }
inline double RotationParamMax(int i) { return i < 3 ? kSeedAngleBound : 2; }
