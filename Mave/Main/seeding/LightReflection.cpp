// The line a reflection pair gives: the camera ray through a tracker's image position, reflected at the
// nearest mesh it meets.

#include <cmath>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/LightAccess.h"
#include "Mave/Main/seeding/LightConstraint.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

using vecops::Dot;
using vecops::Length;
using vecops::Normalized;

constexpr int kValidPosition = 4;
constexpr double kNoHit = 1e10;

// The camera of t's object, following each object's camera until one is its own; -1 for a chain that
// leaves the object table or loops.
Pint CameraOf(const Scene& scene, int t) {
    const int objects = scene.GetCount(kTrkObjectRoot);
    Pint o = scene.GetI(kTrkTrackerRoot, t, kTrkObject);
    for (int step = 0; step <= objects; ++step) {
        if (o < 0 || o >= objects) return -1;
        const Pint next = scene.GetI(kTrkObjectRoot, o, objf::kCamera);
        if (next == o) return o;
        o = next;
    }
    return -1;
}

// The nearest mesh hit of the ray at f: its distance (below 0 for none), mesh and facet.
double NearestHit(MeshAccess& meshes, int f, const Vector& origin, const Vector& direction, Mint& mesh,
                  int& facet) {
    double best = kNoHit;
    const int n = meshes.GetScene()->GetCount(kMeshRoot);
    for (Mint m = 0; m < n; ++m) {
        int hitFacet = -1;
        const double h = meshes.MeshIntersect(m, f, -1, origin, direction, nullptr, &hitFacet);
        if (h >= 0 && h < best) best = h, mesh = m, facet = hitFacet;
    }
    return best < kNoHit ? best : -1;
}

}  // namespace

bool ReflectedLine(LightAccess& lights, int t, int f, LightConstraint& out) {
    const Scene& scene = *lights.GetScene();
    ObjectAccess& objects = lights.LightObjects();
    const Pint camera = CameraOf(scene, t);
    if (camera < 0) return false;
    Transform pose;
    double fov = 0;
    if (!objects.GetObjTrans(camera, f, pose, nullptr) || !objects.GetObjFOV(camera, f, fov)) return false;
    const ShInt shot = scene.GetI(kTrkObjectRoot, camera, objf::kShot);
    if (f < scene.GetI(kTrkShotRoot, shot, shotf::kFirstFrame) ||
        f > scene.GetI(kTrkShotRoot, shot, shotf::kLastFrame))
        return false;
    QvPoint uv{0, 0};
    double fom = 0;
    if (!(lights.LightTrackers().GetTrackerHistory(t, f, uv, fom, 0) & kValidPosition)) return false;

    const double aspect = scene.GetD(kTrkShotRoot, shot, shotf::kAspect);
    const double q = 1 / std::tan(fov / 2);
    SolverLensModel model{};
    objects.GetObjLensModel(camera, f, model);
    uv = Undistort(SolverLensEngine(model, aspect), uv, q);
    const Vector ray = MapNoTrans(Normalized({uv.x / q, -uv.y / (q * aspect), -1}), pose);
    const Vector origin{pose.t[0], pose.t[1], pose.t[2]};

    MeshAccess& meshes = lights.LightMeshes();
    Mint mesh = -1;
    int facet = -1;
    const double h = NearestHit(meshes, f, origin, ray, mesh, facet);
    if (h < 0) return false;
    const Vector hit = origin + h * ray;
    const Vector normal = meshes.MeshNormal(mesh, facet, f, hit, nullptr);
    const Vector reflected = ray - 2 * Dot(ray, normal) * normal;
    out = LightConstraint{};
    out.a = hit + 0.01 * Length(hit) * reflected;
    out.c = hit;
    // A hit at the world origin gives no direction.
    return Length(hit) > 0;
}
