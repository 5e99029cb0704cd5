#pragma once
// The cylinder constraint's initial estimate: a multi-start fit of a cylinder to six or more points.
// 100 axis directions spread over a hemisphere by the golden angle, ten start positions each, are each
// fitted by a bounded quasi-Newton search (VarMet) on the worker pool; the fit with the smallest figure
// of merit wins. Every fit is independent and the winner is the smallest figure of merit, ties going to
// the lowest seed index, so the result does not depend on the number of threads or their timing.

#include <vector>

#include "Mave/Main/numerics/Vector.h"

// One hypothesis. As a seed: start point on the axis (0-2), unit axis direction (3-5), start radius
// (6). As a fit: point on the axis, orientation angles, radius, which are in order the Cylinder
// constraint's result vectors 0, 1 and 2 (values 7 and 8 are zero).
struct CylinderEstData {
    double v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

constexpr int kCylinderDirections = 100;
constexpr int kCylinderSeedsPerDirection = 10;
constexpr int kCylinderSeeds = kCylinderDirections * kCylinderSeedsPerDirection;

// The 1000 start hypotheses for points (the first is the reference member), made on the pool.
std::vector<CylinderEstData> MakeCylinderSeeds(const std::vector<Vector>& points);

// The best fit over every seed: true with it in best, false (best all zero) when no fit was accepted.
// The axis point of a fit lies at the foot of points[0] on the axis, whose local x axis points away
// from points[0]. Needs at least one point.
bool EstimateCylinder(const std::vector<Vector>& points, CylinderEstData& best);
