/*
 * Draws a synthetic shot with known poses and writes the matching scene records: Render casts one
 * ray per pixel from the origin, and the other functions fill in the camera, the objects and their
 * links. SetUpCamera returns the focal factor that Render takes, which keeps picture and scene
 * camera in agreement. Objects must exist before Link, which reads their ids.
 */
#include "HierarchyFootage.h"

#include <cmath>
#include <cstdint>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"

namespace boxfootage {

namespace {

double Texture(int pattern, const Vector& p) {
    // The amplitudes sum to 0.43 around 0.5, so brightness stays within 0.07 to 0.93 without
    // clamping.
    if (pattern == 1)
        return 0.5 + 0.18 * std::cos(37 * p.x - 11 * p.y) + 0.15 * std::sin(31 * p.y + 17 * p.z) +
               0.1 * std::cos(23 * p.z - 29 * p.x);
    return BoxTexture(p);
}

void SetInt(QvoI& app, int root, int record, int field, int v) {
    if (record < 0)
        app.Set(DT_INT, &v, 4, root, field);
    else
        app.Set(DT_INT, &v, 4, root, record, field);
}

}  // namespace

double Render(const std::vector<PlacedCuboid>& cuboids, double focal, double x, double y) {
    // Pixel centres map into -1 to 1: x = 0 gives u = 1/240 - 1. Since y grows downward, v is
    // negated in the direction, and dividing it by the aspect as well makes focal the horizontal
    // factor.
    const double u = 2 * (x + 0.5) / kWidth - 1, v = 2 * (y + 0.5) / kHeight - 1;
    const Vector dir = {u / focal, -v / (focal * kWidth / kHeight), -1};
    double nearest = 1e30, brightness = 0.2;
    for (const PlacedCuboid& c : cuboids) {
        const LocalRay ray(c.net, dir);
        const double distance = ray.Hit({{c.lo.x, c.lo.y, c.lo.z}, {c.hi.x, c.hi.y, c.hi.z}});
        if (distance > 0 && distance < nearest) {
            nearest = distance;
            // The hit point is in object coordinates, so the texture moves with its cuboid.
            brightness = Texture(c.pattern, ray.At(distance));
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
    return 1 / std::tan(fov / 2);
}

Pint AddCuboidObject(QvoI& app, const Vector& lo, const Vector& hi, const Transform& pose) {
    const Pint o = app.NewObj(1);
    SetInt(app, 3, o, 15, 10);
    const double overscan = 0.5;
    app.Set(DT_DBL, &overscan, sizeof overscan, 3, o, 110);
    // Translation limits of 5 keep the first trial steps (a hundredth of the range) near the pose.
    for (int i = 0; i < 3; ++i) {
        const double lower = -5, upper = 5;
        app.Set(DT_DBL, &lower, sizeof lower, 3, o, 68 + i);
        app.Set(DT_DBL, &upper, sizeof upper, 3, o, 74 + i);
    }
    AddCuboidMesh(app, o, {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}});
    for (int dof = 0; dof < 6; ++dof) {
        const uint32_t on = 0x80000000u;
        app.Set(DT_ENAKEY, &on, 4, 3, o, 87 + dof, 0);
    }
    app.SetObjJeoKeyFrame(o, 0, true);
    app.SetObjXFKey(o, 0, {pose, 2, 63}, 0, -1);
    return o;
}

void Link(QvoI& app, Pint parent, Pint child) {
    const RUID parentId = app.GetRUID(3, parent, 58), childId = app.GetRUID(3, child, 58);
    app.Set(DT_RUID, &parentId, sizeof parentId, 3, child, 65);
    // Writing at the current count appends the child; a second call for the same pair would append
    // it again.
    app.Set(DT_RUID, &childId, sizeof childId, 3, parent, 106, app.GetCount(3, parent, 106));
}

}  // namespace boxfootage
