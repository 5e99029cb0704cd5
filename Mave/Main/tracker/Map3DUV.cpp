/*
 * Projects world points to normalised image coordinates in two steps. SetOverall resolves an
 * object to its camera and stores that camera's transforms, anamorphic distance and lens engine in
 * the members; ToUV then reads them for each point, so a change of camera or frame needs a new
 * SetOverall first. The 360-degree flag picks the branch in both: the equirectangular one uses
 * overallTransform alone, the perspective one imageTransform and the lens engine.
 */
#include "Mave/Main/tracker/Map3DUV.h"

#include <cmath>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kShotAspect = 1;
constexpr int kShot360 = 118;

const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

Vector Apply(const Transform& t, const Vector& p) {
    const Vector v = MapNoTrans(p, t);
    return {v.x + t.t[0], v.y + t.t[1], v.z + t.t[2]};
}

}  // namespace

Map3DUV::Map3DUV(TrackerAccess* owner)
    : owner(owner),
      imageTransform(kIdentity),
      overallTransform(kIdentity),
      lensTransform(kIdentity),
      lensEngine(nullptr),
      focalFactor(1),
      aspect(1),
      anamorphDistance(0),
      is360VR(0),
      sourceWidth(0),
      sourceHeight(0) {}

Map3DUV::~Map3DUV() { delete lensEngine; }

void Map3DUV::SetOverall(const Transform& transform, int frame, Pint object) {
    const Scene* scene = owner->scene;
    ObjectAccess& objects = owner->GetObjectAccess();
    if (frame == kCurrentFrame) frame = owner->GetCurrentFrame();
    if (object < 0) object = owner->GetActiveObject();
    // A damaged scene may loop its camera references: stop after one step per object.
    Pint camera = object;
    // A camera is recognised by naming itself as its own camera, which ends the walk.
    for (int steps = scene->GetCount(3); steps > 0; --steps) {
        const Pint host = scene->GetI(3, camera, objf::kCamera);
        if (host == camera) break;
        camera = host;
    }

    Transform pose;
    objects.GetObjTrans(camera, frame, pose, nullptr);
    // World points go through transform first, then from world into the camera's frame by the
    // inverse of its pose.
    overallTransform = transform * pose.Inv();

    const ShInt shot = scene->GetI(3, camera, objf::kShot);
    is360VR = scene->GetI(1, shot, kShot360) & 1;
    anamorphDistance = objects.GetObjAnamorphDistance(camera, frame);
    // This branch leaves imageTransform, focalFactor and the lens engine as they were; ToUV tests
    // is360VR first and so never reads them here. The size arrives packed: 0x0000043800000780
    // gives width 1920 and height 1080.
    if (is360VR) {
        const uint64_t dim = owner->GetShotDim(shot);
        sourceWidth = static_cast<int>(dim & 0xFFFFFFFFu);
        sourceHeight = static_cast<int>(dim >> 32);
        return;
    }
    SolverLensModel model;
    objects.GetObjLensModel(camera, frame, model);
    double fov = 0;
    objects.GetObjFOV(camera, frame, fov);
    focalFactor = 1 / std::tan(fov / 2);
    aspect = scene->GetD(1, shot, kShotAspect);
    delete lensEngine;
    lensEngine = new SolverLensEngine(model, aspect);
    objects.GetLensTrans(camera, frame, lensTransform);
    imageTransform = overallTransform * lensTransform;
}

int Map3DUV::ToUV(const Vector& world, QvPoint* out) const {
    if (is360VR) {
        const Vector p = Apply(overallTransform, world);
        // Forward is -z here: (0, 0, -1) gives u = 0, (1, 0, 0) gives u = 0.5, and (0, 1, 0)
        // straight up gives v = -1.
        const double longitude = std::atan2(p.x, -p.z);
        const double latitude = std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z));
        *out = {longitude / kPi, -2 * latitude / kPi};
        return 1;
    }
    const Vector p = Apply(imageTransform, world);
    const double e = anamorphDistance;
    QvPoint uv = {0, 0};
    bool inFront;
    if (e != 0) {
        // The vertical divide uses a depth shifted by e: p = (1, 1, 4) with e = 1 gives (0.25,
        // 0.2). When either depth is zero uv stays (0, 0), and inFront comes out false.
        if (p.z != 0 && p.z + e != 0) uv = {p.x / p.z, p.y / (p.z + e)};
        inFront = p.z > 0 && p.z + e > 0;
    } else {
        const double m = p.z != 0 ? 1 / p.z : 0;
        uv = {p.x * m, p.y * m};
        inFront = m > 0;
    }
    int mapped = 1;
    // mapped keeps its initial 1 when no lens is applied, so the result then depends on depth
    // alone.
    if (lensEngine && !lensEngine->identity) uv = lensEngine->Apply(uv, focalFactor, &mapped);
    *out = uv;
    return inFront && mapped ? 1 : 0;
}

Vector Map3DUV::ToCam(const Vector& world) const { return Apply(overallTransform, world); }

Vector Map3DUV::ToCamNoTrans(const Vector& world) const { return MapNoTrans(world, overallTransform); }

int Map3DUV::ToIP(const Vector&, QvPoint* out, int* flag) {
    *out = {0, 0};
    if (flag) *flag = 1;
    return 0;
}

int Map3DUV::FarToIP(const Vector&, QvPoint* out) {
    *out = {0, 0};
    return 0;
}

int Map3DUV::CamToIP(const Vector&, QvPoint* out) {
    *out = {0, 0};
    return 0;
}
