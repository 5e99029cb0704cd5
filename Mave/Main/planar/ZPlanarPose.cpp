/*
 * Converts a rectangle's pose in space to its four projected corners and back. Going forward, the
 * angles give two axes, and half extents along them place the corners before projection. Going
 * back, triangle areas give the corner weights, perpendicularity gives the perspective term, and
 * the angles are read from the recovered axes. Both directions must agree on the corner order, the
 * angle convention and y being held divided by the aspect. No state is kept between calls.
 */
#include "Mave/Main/planar/ZPlanarPose.h"

#include <cmath>

namespace {

constexpr double kAffine = 1e-8;

// Twice the signed area of triangle a, b, c.
double Area2(const QvPoint& a, const QvPoint& b, const QvPoint& c) {
    return a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y);
}

Vector Scaled(const Vector& v, double s) { return {v.x * s, v.y * s, v.z * s}; }

}  // namespace

void ZDecodePose(ZPlanarPose const* pose, double aspect, Vector corners[4], QvPoint* points) {
    if (!pose || !corners) return;
    const double* p = pose->p;
    const double c2 = std::cos(p[2]), s2 = std::sin(p[2]), c3 = std::cos(p[3]), s3 = std::sin(p[3]);
    const double c4 = std::cos(p[4]), s4 = std::sin(p[4]);
    const Vector xAxis{c3 * c4, c3 * s4, -s3};
    const Vector yAxis{s2 * s3 * c4 - c2 * s4, s2 * s3 * s4 + c2 * c4, s2 * c3};
    // Half extents: o along the local y axis, t along the local x axis. With p[5] = 0.4 and p[6] =
    // 2, o is 0.2 and t is 0.4.
    const double o = p[5] / 2, t = o * p[6];
    const double kA[4] = {-t, t, -t, t}, kB[4] = {-o, -o, o, o};
    for (int i = 0; i < 4; ++i) {
        const double qx = p[0] + kA[i] * xAxis.x + kB[i] * yAxis.x;
        const double qy = p[1] + kA[i] * xAxis.y + kB[i] * yAxis.y;
        const double qz = kA[i] * xAxis.z + kB[i] * yAxis.z;
        corners[i] = {qx, aspect * qy, 1 + p[7] * qz};
        if (points) {
            const double w = corners[i].z > 0 ? corners[i].z : 1.0;
            points[i] = {corners[i].x / w, corners[i].y / w};
        }
    }
}

int ZDeterminePose(QvPoint const points[4], double aspect, ZPlanarPose* pose) {
    if (!points || !pose || !(aspect > 0) || !std::isfinite(aspect)) return 0;
    QvPoint q[4];
    for (int i = 0; i < 4; ++i) q[i] = {points[i].x, points[i].y / aspect};

    // Projective weights of points 2 and 1, and the image-plane edges from point 0 towards them.
    const double t123 = Area2(q[1], q[2], q[3]);
    // These weights satisfy l1 q1 + l2 q2 - l3 q3 = q0, so a parallelogram gives 1 for both. When
    // points 1, 2 and 3 are collinear both become 0, the two edges coincide and the
    // perpendicularity test below fails.
    const double l2 = t123 != 0 ? -Area2(q[0], q[1], q[3]) / t123 : 0.0;
    const double l1 = t123 != 0 ? Area2(q[0], q[2], q[3]) / t123 : 0.0;
    const double g0 = l2 - 1, g1 = l1 - 1;
    const double j0 = l2 * q[2].x - q[0].x, i0 = l2 * q[2].y - q[0].y;
    const double j1 = l1 * q[1].x - q[0].x, i1 = l1 * q[1].y - q[0].y;

    // The focal term that makes the two edges perpendicular in space.
    double c = 1, e = 1;
    int result = -1;
    if (std::fabs(g0 * g1) >= kAffine) {
        // Perpendicular edges need e * e * (j0 j1 + i0 i1) + g0 g1 = 0; k is 1 / (e * e), so a
        // negative k has no real solution.
        const double k = -(j0 * j1 + i0 * i1) / (g0 * g1);
        if (k < 0) return 0;
        c = std::sqrt(k);
        e = 1 / c;
        result = 1;
    }
    const double len0Sq = e * e * (j0 * j0 + i0 * i0) + g0 * g0;
    const double len1Sq = e * e * (j1 * j1 + i1 * i1) + g1 * g1;
    if (!(len0Sq > 0) || !(len1Sq > 0)) return 0;
    const double len0 = std::sqrt(len0Sq), len1 = std::sqrt(len1Sq);
    const Vector yAxis = Scaled({e * j0, e * i0, g0}, 1 / len0);
    const Vector xAxis = Scaled({e * j1, e * i1, g1}, 1 / len1);

    double* p = pose->p;
    // Rescales so that the rectangle's centre has weight 1, as ZDecodePose assumes. A centre
    // weight of 0 makes s infinite, which the finite check at the end catches.
    const double s = c / (1 + (g0 + g1) / 2);
    p[0] = e * s * (q[0].x + (j0 + j1) / 2);
    p[1] = e * s * (q[0].y + (i0 + i1) / 2);
    p[5] = len0 * s;
    p[6] = len1 / len0;
    p[7] = e;

    const double r = std::sqrt(xAxis.x * xAxis.x + xAxis.y * xAxis.y);
    // r is the cosine of p[3]. Near 0 the x axis points along the viewing axis and p[2] and p[4]
    // turn about the same line, so p[2] is fixed at 0 and p[4] takes the whole turn.
    if (r >= kAffine) {
        p[2] = std::atan2(yAxis.z, xAxis.x * yAxis.y - yAxis.x * xAxis.y);
        p[4] = std::atan2(xAxis.y, xAxis.x);
    } else {
        p[2] = 0;
        p[4] = std::atan2(-yAxis.x, yAxis.y);
    }
    p[3] = std::atan2(-xAxis.z, r >= kAffine ? r : 0.0);

    for (double v : pose->p)
        if (!std::isfinite(v)) return 0;
    return result;
}
