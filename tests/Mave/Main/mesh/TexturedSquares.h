#pragma once
// Synthetic texture-extraction scenes: shot 0 of three frames filmed by a camera at the origin looking
// down -z, textured squares in front of it, and the frames the camera sees of them.

#include <cmath>
#include <cstdint>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/DataType.h"

namespace texturedsquares {

constexpr int kW = 192, kH = 108, kTex = 32;
constexpr double kAspect = double(kW) / kH;

// The known texture at texture position (s, t), 0 to 1.
inline FPixel Known(double s, double t) {
    return FPixel{{static_cast<float>(0.5 + 0.3 * std::sin(3 * s)), static_cast<float>(0.2 + 0.6 * t),
                   static_cast<float>(0.4 + 0.2 * std::cos(2 * s + t))}};
}

// A square in the plane z = depth (camera space), texture s along x, t along y.
struct Square {
    double depth;
    double cx, cy;  // centre
    double half;
};

// Pixel (x, y) of a frame: the nearest square in front, the first with the known texture, the others
// magenta; black where none is.
inline FPixel Shade(double focal, const std::vector<Square>& squares, int x, int y) {
    const double u = 2 * (x + 0.5) / kW - 1, v = 2 * (y + 0.5) / kH - 1;
    const double dx = u / focal, dy = -v / (focal * kAspect);
    FPixel out{{0, 0, 0}};
    double nearest = 1e30;
    for (size_t k = 0; k < squares.size(); ++k) {
        const Square& q = squares[k];
        const double d = -q.depth, px = dx * d, py = dy * d;
        if (std::fabs(px - q.cx) > q.half || std::fabs(py - q.cy) > q.half || d >= nearest) continue;
        nearest = d;
        out = k == 0 ? Known((px - q.cx + q.half) / (2 * q.half), (py - q.cy + q.half) / (2 * q.half))
                     : FPixel{{1, 0, 1}};
    }
    return out;
}

// Shot 0 of frames 0 to 2 with the camera still at the origin; the camera's focal length (1 / tan of
// half the field of view).
inline double SetUpShot(QvoI& app) {
    const int32_t first = 0, last = 2;
    app.Set(DT_INT, &first, 4, 1, 0, 2);
    app.Set(DT_INT, &last, 4, 1, 0, 3);
    const double aspect = kAspect;
    app.Set(DT_DBL, &aspect, sizeof aspect, 1, 0, 1);
    for (int f = 0; f <= 2; ++f) app.SetObjXFKey(0, f, {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}, 2, 63}, 1, -1);
    double fov = 0;
    app.GetObjFOV(0, 0, fov);
    return 1 / std::tan(fov / 2);
}

// How a mesh takes part in extraction.
struct Extraction {
    int32_t textured, blocking, width, height, shot, filter;
};

// Sets the mesh's extraction fields, its texture-frame track on from frame 0.
inline void SetExtraction(QvoI& app, Mint m, const Extraction& e) {
    app.Set(DT_INT, &e.textured, 4, kMeshRoot, m, kMeshTexEnabled);
    app.Set(DT_INT, &e.blocking, 4, kMeshRoot, m, kMeshTexBlocking);
    app.Set(DT_INT, &e.width, 4, kMeshRoot, m, kMeshTexWidth);
    app.Set(DT_INT, &e.height, 4, kMeshRoot, m, kMeshTexHeight);
    app.Set(DT_INT, &e.shot, 4, kMeshRoot, m, kMeshTexShot);
    app.Set(DT_INT, &e.filter, 4, kMeshRoot, m, kMeshTexFilter);
    const uint32_t on = 0x80000000u;
    app.Set(DT_ENAKEY, &on, 4, kMeshRoot, m, kMeshTexFrames, 0);
}

// A square mesh (two facets) of kTex x kTex texels taken from shot; extraction on when textured.
inline Mint AddSquare(QvoI& app, const Square& q, int32_t textured, int32_t blocking, int32_t shot = 0) {
    const Mint m = app.NewMesh();
    const Vector corners[4] = {{-q.half, -q.half, 0}, {q.half, -q.half, 0}, {-q.half, q.half, 0}, {q.half, q.half, 0}};
    const QvPoint tex[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        app.Set(DT_VEC, &corners[i], sizeof corners[i], kMeshRoot, m, kMeshVertices, i);
        app.Set(DT_PNT, &tex[i], sizeof tex[i], kMeshRoot, m, kMeshTexCoords, i);
    }
    const MeshFace faces[2] = {{0, {0, 1, 3}}, {0, {0, 3, 2}}};
    for (int j = 0; j < 2; ++j) app.Set(DT_FACE, &faces[j], sizeof faces[j], kMeshRoot, m, kMeshFacets, j);
    const Transform place = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {q.cx, q.cy, q.depth}};
    app.Set(DT_XFM, &place, sizeof place, kMeshRoot, m, kMeshTransform);
    SetExtraction(app, m, {textured, blocking, kTex, kTex, shot, 0});
    return m;
}

}  // namespace texturedsquares
