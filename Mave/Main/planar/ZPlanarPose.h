#pragma once
// The pose of a 3D planar tracker: a rectangle in space seen through a projective camera.
//
// Pose units: x in normalised image units, y in normalised image y divided by the image aspect A, so x and
// y units are equal in the picture. R = Rz(p4) Ry(p3) Rx(p2); its first two columns X and Y are the
// rectangle's local axes. Corner i (the planar order 0 (-x, -y), 1 (+x, -y), 2 (-x, +y), 3 (+x, +y)) is
// Q = (p0, p1, 0) + a X + b Y with a = -/+ p5 p6 / 2 and b = -/+ p5 / 2; its homogeneous corner is
// (Q.x, A Q.y, 1 + p7 Q.z) and its image point (x / w, y / w). With all angles 0 corner 0 to corner 1 runs
// along image x and every w is 1.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

struct ZPlanarPose {
    // 0 centre x, 1 centre y (pose units), 2 .. 4 rotations about the x, y and z (viewing) axes in
    // radians, 5 full extent along the local y axis, 6 extent along local x over p[5], 7 perspective
    // strength (> 0; the tangent of half the horizontal field of view when taken from a camera).
    double p[8];
};

// Writes the four homogeneous corners of pose for image aspect A; when points is not null, each point is
// (x, y) / w when w > 0, else (x, y) undivided. Writes nothing when pose or corners is null. Thread-safe.
void ZDecodePose(ZPlanarPose const* pose, double aspect, Vector corners[4], QvPoint* points);

// The pose whose corners project onto points (image units, planar order) for aspect A: 1 when a
// perspective pose was found, -1 when the quad is nearly affine (then p[7] is 1; so are quads with one pair
// of opposite edges parallel, as a tilt about one local axis alone gives), 0 on failure: the two edges from
// point 0 cannot be made perpendicular in space, a value is not finite, or points, pose or a positive finite
// aspect is missing. pose is undefined after a failure. Thread-safe.
int ZDeterminePose(QvPoint const points[4], double aspect, ZPlanarPose* pose);
