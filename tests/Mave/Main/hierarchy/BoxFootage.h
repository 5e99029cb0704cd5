#pragma once
// Pieces of the synthetic footage of the frame-solve tests: cuboid meshes, the ray cast that renders
// them, their surface texture and the pose errors the tests bound.

#include <algorithm>
#include <cmath>
#include <utility>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/DataType.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"


// An axis-aligned cuboid in its own coordinates.
struct Cuboid {
    double lo[3];
    double hi[3];
};

// Adds a mesh of the cuboid attached to the object: each side a grid of divisions x divisions squares of
// two facets, wound outwards.
inline Mint AddCuboidMesh(QvoI& scene, Pint object, const Cuboid& c, int divisions = 1) {
    const Mint m = scene.NewMesh();
    const int n = divisions, side = (n + 1) * (n + 1);
    int vertex = 0, facet = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int high = 0; high < 2; ++high) {
            const int b = (axis + 1) % 3, d = (axis + 2) % 3;
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    double p[3];
                    p[axis] = high ? c.hi[axis] : c.lo[axis];
                    p[b] = c.lo[b] + (c.hi[b] - c.lo[b]) * i / n;
                    p[d] = c.lo[d] + (c.hi[d] - c.lo[d]) * j / n;
                    const Vector v = {p[0], p[1], p[2]};
                    scene.Set(DT_VEC, &v, sizeof v, kMeshRoot, m, kMeshVertices, vertex + j * (n + 1) + i);
                }
            // (b, d, axis) is right-handed, so corners in (b, d) order face +axis.
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int v00 = vertex + j * (n + 1) + i, v10 = v00 + 1, v01 = v00 + n + 1, v11 = v01 + 1;
                    const MeshFace first = high ? MeshFace{0, {v00, v10, v11}} : MeshFace{0, {v00, v11, v10}};
                    const MeshFace second = high ? MeshFace{0, {v00, v11, v01}} : MeshFace{0, {v00, v01, v11}};
                    scene.Set(DT_FACE, &first, sizeof first, kMeshRoot, m, kMeshFacets, facet++);
                    scene.Set(DT_FACE, &second, sizeof second, kMeshRoot, m, kMeshFacets, facet++);
                }
            vertex += side;
        }
    scene.SetMeshObject(m, object);
    return m;
}

// The ray from the camera at the origin through (dx, dy, dz), in the coordinates of an object placed by
// pose (object to world): p = (w - t) R^T for a rotation R.
struct LocalRay {
    LocalRay(const Transform& pose, const Vector& dir) {
        auto toLocal = [&](const double (&w)[3], double (&out)[3]) {
            for (int i = 0; i < 3; ++i) out[i] = w[0] * pose.r[i][0] + w[1] * pose.r[i][1] + w[2] * pose.r[i][2];
        };
        toLocal({-pose.t[0], -pose.t[1], -pose.t[2]}, o);
        toLocal({dir.x, dir.y, dir.z}, d);
    }
    // The ray parameter of the first hit on the cuboid in front of the camera, or -1.
    double Hit(const Cuboid& c) const {
        double near = -1e30, far = 1e30;
        for (int a = 0; a < 3; ++a) {
            if (d[a] == 0) {
                if (o[a] < c.lo[a] || o[a] > c.hi[a]) return -1;
                continue;
            }
            double t0 = (c.lo[a] - o[a]) / d[a], t1 = (c.hi[a] - o[a]) / d[a];
            if (t0 > t1) std::swap(t0, t1);
            near = std::max(near, t0);
            far = std::min(far, t1);
        }
        return near > far || near <= 0 ? -1 : near;
    }
    Vector At(double t) const { return {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]}; }

    double o[3];
    double d[3];
};

// The moving box's pose (object to world) at frame f: turning and drifting about 3.5 in front of the camera.
inline Transform BoxPose(int f) {
    Transform t;
    t.fromRotation({0.03 * f, 0.04 * f, -0.02 * f}, 2);
    t.t[0] = 0.04 * f;
    t.t[1] = -0.03 * f;
    t.t[2] = -3.5 + 0.05 * f;
    return t;
}

// A surface texture at a point in object coordinates.
inline double BoxTexture(const Vector& p) {
    return 0.5 + 0.16 * std::sin(13 * p.x + 6 * p.y) + 0.14 * std::cos(12 * p.y - 7 * p.z) +
           0.12 * std::sin(11 * p.z + 9 * p.x);
}

// The angle of the rotation between two transforms, and the distance of their translations.
inline double AngleBetween(const Transform& a, const Transform& b) {
    double trace = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) trace += a.r[i][j] * b.r[i][j];
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}
inline double Distance(const Transform& a, const Transform& b) {
    return std::hypot(a.t[0] - b.t[0], a.t[1] - b.t[1], a.t[2] - b.t[2]);
}

// Camera 0 still at the origin looking down -z on shot 0 (frames 0 to frameCount - 1) with frames of
// width x height pixels that the test draws. Edits leave no undo records.
class FootageScene : public QvoI {
  public:
    explicit FootageScene(int frameCount, int w = 240, int h = 180)
        : QvoI(1, nullptr), frames(w, h, 16), width(w), height(h) {
        NewScene();
        ++undoSuppress;
        SetInt(1, 0, 2, 0);
        SetInt(1, 0, 3, frameCount - 1);
        const double aspect = double(width) / height;
        Set(DT_DBL, &aspect, sizeof aspect, 1, 0, 1);
        const Transform still = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
        for (int f = 0; f < frameCount; ++f) SetObjXFKey(0, f, {still, 2, 63}, 1, -1);
        double fov = 0;
        GetObjFOV(0, 0, fov);
        focal = 1 / std::tan(fov / 2);
        SetInt(0, -1, 83, 3);  // sample step in pixels
    }
    ~FootageScene() override { --undoSuppress; }

    TrackerFrameSource* GetFrameSource(ShInt) override { return &frames; }
    uint64_t GetShotDim(ShInt) override { return uint64_t(height) << 32 | uint32_t(width); }

    void SetInt(int root, int record, int field, int v) {
        if (record < 0)
            Set(DT_INT, &v, 4, root, field);
        else
            Set(DT_INT, &v, 4, root, record, field);
    }
    void SetDouble(int record, int field, double v) { Set(DT_DBL, &v, sizeof v, 3, record, field); }

    // A hierarchy-tracked object with a mesh of the cuboid (divisions as AddCuboidMesh), an overscan of a half and the DOFs of the
    // mask free, keyed at frame 0 at the pose.
    Pint AddTracked(const Cuboid& shape, int freeMask, const Transform& pose, int divisions = 1) {
        const Pint o = NewObj(1);
        SetInt(3, o, 15, 10);
        SetDouble(o, 110, 0.5);
        AddCuboidMesh(*this, o, shape, divisions);
        for (int dof = 0; dof < 6; ++dof) {
            const uint32_t on = 0x80000000u;
            if (freeMask >> dof & 1) Set(DT_ENAKEY, &on, 4, 3, o, 87 + dof, 0);
        }
        SetObjJeoKeyFrame(o, 0, true);
        SetObjXFKey(o, 0, {pose, 2, 63}, 0, -1);
        return o;
    }

    // The direction of the camera ray through the centre of pixel (x, y).
    Vector Ray(double x, double y) const {
        const double u = 2 * (x + 0.5) / width - 1, v = 2 * (y + 0.5) / height - 1;
        return {u / focal, -v / (focal * width / height), -1};
    }

    SyntheticFrames frames;
    int width, height;
    double focal = 1;
};
