#pragma once
// The two-view geometry shared by the seeders (see AutoConfig.h). Image positions are (x, y′): the
// normalised x and y divided by the image aspect, so that both share the unit of half the image width.

#include "Mave/Main/seeding/AutoConfig.h"
#include "Mave/Main/solver/PoseAngles.h"

// M = Ry(pan)·Rx(tilt)·Rz(roll) of the configuration's angles.
Rot3 SeedRotation(double tilt, double pan, double roll);
// The angles of M in that order; below the gimbal threshold cos(tilt) < 1e-8, pan is 0 and roll takes the
// whole turn.
void SeedAngles(const Rot3& M, double& tilt, double& pan, double& roll);
// The second camera's centre: (cos h·cos a, sin a, sin h·cos a) for a horizontal hint, else
// (cos h·cos a, sin h·cos a, sin a).
Vector SeedBaseline(const AutoConfig& config, bool horizontalHint);
// The second view of a configuration: M, its transpose and the baseline T.
struct SecondView {
    Rot3 M, Mt;
    Vector T;
};
SecondView SecondViewOf(const AutoConfig& config, bool horizontalHint);
// The camera ray (x/f, −y′/f, −1) of an image position.
Vector SeedRay(double x, double yPrime, double f);
// (x − x̂)² + (y′ − ŷ′)² for the projection (f·c_x/−c_z, −f·c_y/−c_z) of camera point c; a depth of exactly
// 0 projects to (0, 0).
double SeedProjectionError(const Vector& c, double f, double x, double yPrime);
