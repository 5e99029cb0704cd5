/*
 * Converts between tilt, pan, roll and matrices, and between image positions and camera rays, for
 * a camera that looks along -z with image y running downwards. SeedAngles reads single entries of
 * the matrix SeedRotation builds, so the two must change together, as must the signs in SeedRay
 * and SeedProjectionError.
 */
#include "Mave/Main/seeding/SeedGeometry.h"

#include <cmath>

namespace {

constexpr double kGimbalLimit = 1e-8;

}  // namespace

Rot3 SeedRotation(double tilt, double pan, double roll) {
    const double ct = std::cos(tilt), st = std::sin(tilt), cp = std::cos(pan), sp = std::sin(pan);
    const double cr = std::cos(roll), sr = std::sin(roll);
    return {{{cp * cr + sp * st * sr, -cp * sr + sp * st * cr, sp * ct},
             {ct * sr, ct * cr, -st},
             {-sp * cr + cp * st * sr, sp * sr + cp * st * cr, cp * ct}}};
}

void SeedAngles(const Rot3& M, double& tilt, double& pan, double& roll) {
    const double s = -M.m[1][2];
    // Rounding can carry the sine slightly past ±1, where asin would return NaN.
    tilt = std::asin(s > 1 ? 1 : s < -1 ? -1 : s);
    // Near ±90° of tilt, pan and roll turn about the same axis and the entries read below vanish.
    // With pan taken as 0, the first row is (cos roll, -sin roll, 0).
    if (std::cos(tilt) < kGimbalLimit) {
        pan = 0;
        roll = std::atan2(-M.m[0][1], M.m[0][0]);
        return;
    }
    pan = std::atan2(M.m[0][2], M.m[2][2]);
    roll = std::atan2(M.m[1][0], M.m[1][1]);
}

Vector SeedBaseline(const AutoConfig& config, bool horizontalHint) {
    const double ch = std::cos(config.heading), sh = std::sin(config.heading);
    const double ca = std::cos(config.altitude), sa = std::sin(config.altitude);
    if (horizontalHint) return {ch * ca, sa, sh * ca};
    return {ch * ca, sh * ca, sa};
}

SecondView SecondViewOf(const AutoConfig& config, bool horizontalHint) {
    const Rot3 M = SeedRotation(config.tilt, config.pan, config.roll);
    return {M, Transposed(M), SeedBaseline(config, horizontalHint)};
}

Vector SeedRay(double x, double yPrime, double f) { return {x / f, -yPrime / f, -1}; }

double SeedProjectionError(const Vector& c, double f, double x, double yPrime) {
    double px = 0, py = 0;
    if (c.z != 0) {
        px = f * c.x / -c.z;
        py = -f * c.y / -c.z;
    }
    return (x - px) * (x - px) + (yPrime - py) * (yPrime - py);
}
