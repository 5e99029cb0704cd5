/*
 * Builds a synthetic scene of textured cuboids twice over: as brightness values ray cast one pixel
 * at a time, and as camera, object and mesh records written into a QvoI. The two sides meet in the
 * focal length that SetUpCamera returns, which has to be passed to Render so that pixels and scene
 * share one projection. BoxPose supplies a pose per frame, Link ties objects into a hierarchy, and
 * AngleBetween and Distance measure how far apart two poses are.
 */
#include "tests/Mave/Main/hierarchy/BoxFootage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"

namespace boxfootage {

namespace {

// The amplitudes bound the result: pattern 1 swings by at most 0.43 around 0.5, the other by 0.42,
// so brightness stays between 0.07 and 0.93 without clamping.
double Texture(int pattern, double x, double y, double z) {
    if (pattern == 1)
        return 0.5 + 0.18 * std::cos(37 * x - 11 * y) + 0.15 * std::sin(31 * y + 17 * z) +
               0.1 * std::cos(23 * z - 29 * x);
    return 0.5 + 0.16 * std::sin(13 * x + 6 * y) + 0.14 * std::cos(12 * y - 7 * z) +
           0.12 * std::sin(11 * z + 9 * x);
}

// Where the ray from the origin along dir meets the cuboid: its distance (in dir units) and the point
// in object coordinates; false when it misses.
bool Hit(const Cuboid& c, const Vector& dir, double& distance, Vector& at) {
    // Object coordinates p = (w - t) R^T for a rotation R.
    const Transform& n = c.net;
    auto toObject = [&](const Vector& w) {
        return Vector{w.x * n.r[0][0] + w.y * n.r[0][1] + w.z * n.r[0][2],
                      w.x * n.r[1][0] + w.y * n.r[1][1] + w.z * n.r[1][2],
                      w.x * n.r[2][0] + w.y * n.r[2][1] + w.z * n.r[2][2]};
    };
    // The camera sits at the world origin, so its object-space position is just -t rotated; dir is
    // a direction and takes no translation.
    const Vector o = toObject({-n.t[0], -n.t[1], -n.t[2]}), d = toObject(dir);
    const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const double lo[3] = {c.lo.x, c.lo.y, c.lo.z}, hi[3] = {c.hi.x, c.hi.y, c.hi.z};
    double near = -1e30, far = 1e30;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to this pair of planes would divide by zero below; it misses if it starts
        // outside them, otherwise this axis sets no limit.
        if (ds[a] == 0) {
            if (os[a] < lo[a] || os[a] > hi[a]) return false;
            continue;
        }
        double t0 = (lo[a] - os[a]) / ds[a], t1 = (hi[a] - os[a]) / ds[a];
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    // The ray is inside the cuboid from the latest entry to the earliest exit. An entry at or
    // below zero means the cuboid is behind the camera or encloses it, which counts as a miss.
    if (near > far || near <= 0) return false;
    distance = near;
    at = {o.x + near * d.x, o.y + near * d.y, o.z + near * d.z};
    return true;
}

// A negative record addresses a field directly under the root, with no record index in the path.
void SetInt(QvoI& app, int root, int record, int field, int v) {
    if (record < 0)
        app.Set(DT_INT, &v, 4, root, field);
    else
        app.Set(DT_INT, &v, 4, root, record, field);
}

}  // namespace

Transform BoxPose(int f) {
    Transform t;
    t.fromRotation({0.03 * f, 0.04 * f, -0.02 * f}, 2);
    t.t[0] = 0.04 * f;
    t.t[1] = -0.03 * f;
    t.t[2] = -3.5 + 0.05 * f;
    return t;
}

double Render(const std::vector<Cuboid>& cuboids, double focal, double x, double y) {
    const double u = 2 * (x + 0.5) / kWidth - 1, v = 2 * (y + 0.5) / kHeight - 1;
    // Image y grows downwards, hence the minus. With z at -1 and the camera unrotated, the hit
    // distance equals the depth, and it compares directly between cuboids.
    const Vector dir = {u / focal, -v / (focal * kWidth / kHeight), -1};
    double nearest = 1e30, brightness = 0.2;
    for (const Cuboid& c : cuboids) {
        double distance = 0;
        Vector at;
        if (Hit(c, dir, distance, at) && distance < nearest) {
            nearest = distance;
            brightness = Texture(c.pattern, at.x, at.y, at.z);
        }
    }
    return brightness;
}

double SetUpCamera(QvoI& app) {
    SetInt(app, 1, 0, 2, 0);
    SetInt(app, 1, 0, 3, kFrames - 1);
    const double aspect = double(kWidth) / kHeight;
    app.Set(DT_DBL, &aspect, sizeof aspect, 1, 0, 1);
    const Transform still = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    for (int f = 0; f < kFrames; ++f) app.SetObjXFKey(0, f, {still, 2, 63}, 1, -1);
    SetInt(app, 0, -1, 83, 3);  // sample step in pixels
    double fov = 0;
    app.GetObjFOV(0, 0, fov);
    // With u running from -1 to 1, a field of view of 90 degrees gives a focal length of 1.
    return 1 / std::tan(fov / 2);
}

Pint AddCuboidObject(QvoI& app, const Vector& lo, const Vector& hi, const Transform& pose) {
    const Pint o = app.NewObj(1);
    SetInt(app, 3, o, 15, 10);
    const double overscan = 0.5;
    app.Set(DT_DBL, &overscan, sizeof overscan, 3, o, 110);
    // Translation limits of 5 keep the first trial steps (a hundredth of the range) within the search
    // box; with the default 100 a trial leaves the image and the solve reports it.
    for (int i = 0; i < 3; ++i) {
        const double lower = -5, upper = 5;
        app.Set(DT_DBL, &lower, sizeof lower, 3, o, 68 + i);
        app.Set(DT_DBL, &upper, sizeof upper, 3, o, 74 + i);
    }
    const Mint m = app.NewMesh();
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose hi over lo in x, y and z: corner 5 is (hi.x, lo.y, hi.z).
        // The side table below relies on this numbering.
        const Vector v = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        app.Set(DT_VEC, &v, sizeof v, kMeshRoot, m, kMeshVertices, i);
    }
    // Two facets per side, wound outwards.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int s = 0; s < 6; ++s) {
        const MeshFace a = {0, {sides[s][0], sides[s][1], sides[s][2]}},
                       b = {0, {sides[s][0], sides[s][2], sides[s][3]}};
        app.Set(DT_FACE, &a, sizeof a, kMeshRoot, m, kMeshFacets, 2 * s);
        app.Set(DT_FACE, &b, sizeof b, kMeshRoot, m, kMeshFacets, 2 * s + 1);
    }
    app.SetMeshObject(m, o);
    for (int dof = 0; dof < 6; ++dof) {
        const uint32_t on = 0x80000000u;
        app.Set(DT_ENAKEY, &on, 4, 3, o, 87 + dof, 0);
    }
    app.SetObjJeoKeyFrame(o, 0, true);
    app.SetObjXFKey(o, 0, {pose, 2, 63}, 0, -1);
    return o;
}

double AngleBetween(const Transform& a, const Transform& b) {
    double trace = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) trace += a.r[i][j] * b.r[i][j];
    // The trace of A times B transposed is 1 + 2 cos(angle): 3 gives 0, 1 gives 90 degrees.
    // Rounding can push the cosine just past 1, where acos would return NaN.
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}

double Distance(const Transform& a, const Transform& b) {
    return std::hypot(a.t[0] - b.t[0], a.t[1] - b.t[1], a.t[2] - b.t[2]);
}

void Link(QvoI& app, Pint parent, Pint child) {
    const RUID parentId = app.GetRUID(3, parent, 58), childId = app.GetRUID(3, child, 58);
    app.Set(DT_RUID, &parentId, sizeof parentId, 3, child, 65);
    // Writing at the current count appends the child, so linking the same pair twice lists it
    // twice.
    app.Set(DT_RUID, &childId, sizeof childId, 3, parent, 106, app.GetCount(3, parent, 106));
}

}  // namespace boxfootage
