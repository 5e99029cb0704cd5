#pragma once
// Synthetic texture-extraction shots with a moving camera: textured rectangles (faces) in world space,
// each one cell of its mesh's texture, frames rendered by casting one ray per pixel centre through the
// camera (ordinary or equirectangular), and the projection of a face point into a frame to tell what
// each frame shows of it.

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/scene/DataType.h"
#include "tests/Mave/Main/mesh/TexturedSquares.h"

namespace texturedscene {

constexpr double kPi = 3.14159265358979323846;

inline Vector Add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector Scale(const Vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The known texture of face number id at face position (s, t), 0 to 1: smooth, and different on
// every face.
inline FPixel FaceTexture(int id, double s, double t) {
    return FPixel{{static_cast<float>(0.5 + 0.3 * std::sin(3 * s + id)), static_cast<float>(0.2 + 0.6 * t),
                   static_cast<float>(0.4 + 0.2 * std::cos(2 * s + t + 0.7 * id))}};
}
const FPixel kOccluderColour{{1, 0, 1}};

// A rectangle origin + s u + t v (u and v at right angles, s and t from 0 to 1) of mesh `mesh`: a
// textured face is cell `cell` (row-major) of the mesh's texture and shows known texture id; an
// occluder (id -1) is magenta.
struct Face {
    Vector origin, u, v;
    int mesh;
    int cell;
    int id;
};

// A mesh's texture: cols x rows cells of cell x cell texels.
struct Layout {
    int cols, rows, cell;
    int Width() const { return cols * cell; }
    int Height() const { return rows * cell; }
};

// The six faces of a cube of side `side` about `centre`, turned by `yaw` about the vertical, as cells
// 0 to 5 of a 3 x 2 layout; ids from firstId.
inline std::vector<Face> BoxFaces(const Vector& centre, double side, double yaw, int mesh, int firstId) {
    const double c = std::cos(yaw), s = std::sin(yaw);
    const Vector ex{c * side, 0, -s * side}, ey{0, side, 0}, ez{s * side, 0, c * side};
    const Vector corner = Sub(centre, Add(Add(Scale(ex, 0.5), Scale(ey, 0.5)), Scale(ez, 0.5)));
    const Vector far = Add(corner, Add(Add(ex, ey), ez));
    const Vector neg[3] = {Scale(ex, -1), Scale(ey, -1), Scale(ez, -1)};
    return {{Add(corner, ez), ex, ey, mesh, 0, firstId}, {corner, ey, ex, mesh, 1, firstId + 1},
            {corner, ez, ey, mesh, 2, firstId + 2},      {Add(corner, ex), ey, ez, mesh, 3, firstId + 3},
            {far, neg[0], neg[2], mesh, 4, firstId + 4}, {corner, ex, ez, mesh, 5, firstId + 5}};
}

// A wall (mesh 0), a turned box (mesh 1) and a magenta occluder (mesh 2) in front of part of both.
inline std::vector<Face> WallAndBox() {
    std::vector<Face> faces{{{-3.5, -2.5, -9}, {7, 0, 0}, {0, 5, 0}, 0, 0, 0}};
    for (const Face& f : BoxFaces({0.9, -0.3, -5.5}, 1.2, 0.6, 1, 1)) faces.push_back(f);
    faces.push_back({{-0.9, -0.7, -3}, {0.7, 0, 0}, {0, 0.9, 0}, 2, 0, -1});
    return faces;
}

// A camera of one frame: pose maps camera space (looking down -z) to world space.
struct View {
    Transform pose;
    double focal;  // 1 / tan(half the horizontal field of view)
    double aspect;
    int width, height;
    int is360;
};

// The world-space ray through image position (x, y) (pixel centres at integers).
inline void Ray(const View& c, double x, double y, Vector& origin, Vector& dir) {
    const double u = 2 * (x + 0.5) / c.width - 1, v = 2 * (y + 0.5) / c.height - 1;
    Vector d;
    if (c.is360) {
        const double lon = u * kPi, lat = -v * kPi / 2;
        d = {std::cos(lat) * std::sin(lon), std::sin(lat), -std::cos(lat) * std::cos(lon)};
    } else {
        d = {u / c.focal, -v / (c.focal * c.aspect), -1};
    }
    dir = MapNoTrans(d, c.pose);
    origin = {c.pose.t[0], c.pose.t[1], c.pose.t[2]};
}

struct Hit {
    int face = -1;  // index into the faces, -1 for none
    double distance = 1e30, s = 0, t = 0;
};

inline Hit Cast(const std::vector<Face>& faces, const Vector& origin, const Vector& dir) {
    Hit best;
    for (size_t k = 0; k < faces.size(); ++k) {
        const Face& f = faces[k];
        const Vector n = Cross(f.u, f.v);
        const double den = Dot(n, dir);
        if (den == 0) continue;
        const double along = Dot(n, Sub(f.origin, origin)) / den;
        if (along <= 0 || along >= best.distance) continue;
        const Vector rel = Sub(Add(origin, Scale(dir, along)), f.origin);
        const double s = Dot(rel, f.u) / Dot(f.u, f.u), t = Dot(rel, f.v) / Dot(f.v, f.v);
        if (s < 0 || s > 1 || t < 0 || t > 1) continue;
        best = Hit{static_cast<int>(k), along, s, t};
    }
    return best;
}

// A new frame image with one reference for the caller: what the camera sees at every pixel centre,
// black where it sees nothing.
inline ImgBuffer* Render(const View& c, const std::vector<Face>& faces) {
    ImgBuffer* image = MakeGenericFloatImgBuffer(c.width, c.height, 1.0f, nullptr, 0);
    image->AddRef();
    std::vector<FPixel> row(static_cast<size_t>(c.width));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            Vector o, d;
            Ray(c, x, y, o, d);
            const Hit h = Cast(faces, o, d);
            const Face* f = h.face >= 0 ? &faces[static_cast<size_t>(h.face)] : nullptr;
            row[static_cast<size_t>(x)] = !f          ? FPixel{{0, 0, 0}}
                                          : f->id < 0 ? kOccluderColour
                                                      : FaceTexture(f->id, h.s, h.t);
        }
        image->SetPix(0, y, c.width, row.data());
    }
    return image;
}

// Footage of one shot rendered frame by frame on first use and kept.
class RenderedShot : public MTGFootage {
  public:
    RenderedShot(std::vector<View> views, std::vector<Face> faces)
        : views_(std::move(views)), faces_(std::move(faces)), frames_(views_.size(), nullptr) {}
    ~RenderedShot() override {
        for (ImgBuffer* f : frames_)
            if (f) f->Release();
    }
    RenderedShot(const RenderedShot&) = delete;
    RenderedShot& operator=(const RenderedShot&) = delete;
    uint64_t Dim(ShInt) override {
        return views_.empty() ? 0 : uint64_t(views_[0].height) << 32 | uint64_t(views_[0].width);
    }
    ImgBuffer* Borrow(ShInt, int frame) override {
        ++borrowed;
        if (frame < 0 || frame >= static_cast<int>(views_.size())) return nullptr;
        ImgBuffer*& image = frames_[static_cast<size_t>(frame)];
        if (!image) image = Render(views_[static_cast<size_t>(frame)], faces_);
        image->AddRef();
        return image;
    }
    const View& ViewAt(int frame) const { return views_[static_cast<size_t>(frame)]; }
    int Frames() const { return static_cast<int>(views_.size()); }
    const std::vector<Face>& Faces() const { return faces_; }
    int borrowed = 0;

  private:
    std::vector<View> views_;
    std::vector<Face> faces_;
    std::vector<ImgBuffer*> frames_;  // one reference each
};

// The image position of world point p; false behind an ordinary camera.
inline bool Project(const View& c, const Vector& p, double& px, double& py) {
    const Transform back = c.pose.Inv();
    const Vector q = Add(MapNoTrans(p, back), Vector{back.t[0], back.t[1], back.t[2]});
    double u, v;
    if (c.is360) {
        u = std::atan2(q.x, -q.z) / kPi;
        v = -std::atan2(q.y, std::sqrt(q.x * q.x + q.z * q.z)) * 2 / kPi;
    } else {
        if (q.z >= 0) return false;
        u = c.focal * q.x / -q.z;
        v = -c.focal * c.aspect * q.y / -q.z;
    }
    px = (u + 1) / 2 * c.width - 0.5;
    py = (v + 1) / 2 * c.height - 0.5;
    return true;
}

// Shot 0 over frames 0 to poses.size() - 1, the camera (object 0) at poses[k] at frame k; the camera's
// focal factor.
inline double SetUpShot(QvoI& app, const std::vector<Transform>& poses, double aspect, int is360) {
    const int32_t first = 0, last = static_cast<int32_t>(poses.size()) - 1, flags = is360;
    app.Set(DT_INT, &first, 4, 1, 0, 2);
    app.Set(DT_INT, &last, 4, 1, 0, 3);
    app.Set(DT_DBL, &aspect, sizeof aspect, 1, 0, 1);
    app.Set(DT_INT, &flags, 4, 1, 0, 118);
    for (size_t f = 0; f < poses.size(); ++f)
        app.SetObjXFKey(0, static_cast<int>(f), {poses[f], 2, 63}, 1, -1);
    double fov = 0;
    app.GetObjFOV(0, 0, fov);
    return 1 / std::tan(fov / 2);
}

// Shot 0 of width x height frames, one per pose, filming the faces: its footage.
inline std::unique_ptr<RenderedShot> Shoot(QvoI& app, const std::vector<Transform>& poses, int width, int height,
                                           int is360, std::vector<Face> faces) {
    const double aspect = double(width) / height, focal = SetUpShot(app, poses, aspect, is360);
    std::vector<View> views;
    for (const Transform& p : poses) views.push_back(View{p, focal, aspect, width, height, is360});
    return std::make_unique<RenderedShot>(std::move(views), std::move(faces));
}

// The camera pose at `position`, turned by `yaw` about the vertical (positive turns the view left).
inline Transform Pose(const Vector& position, double yaw) {
    const double c = std::cos(yaw), s = std::sin(yaw);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}, {position.x, position.y, position.z}};
}

// A camera moving right past the wall and the box over the frames, turning a little.
inline std::vector<Transform> PassingPoses(int frames) {
    std::vector<Transform> poses;
    for (int k = 0; k < frames; ++k) {
        const double a = frames > 1 ? double(k) / (frames - 1) : 0;
        poses.push_back(Pose({-1 + 2 * a, 0.3, 0}, 0.06 - 0.12 * a));
    }
    return poses;
}

// A mesh of the textured faces of mesh number `mesh` (two facets each, world coordinates, their cells
// of the layout as texture coordinates), extracted from shot 0 with the filter when textured, on every
// frame. Face mesh numbers are scene mesh indices: meshes are added in the order of their numbers.
inline Mint AddMesh(QvoI& app, const std::vector<Face>& faces, int mesh, const Layout& layout,
                    int32_t textured, int32_t blocking, int32_t filter = 0) {
    const Mint m = app.NewMesh();
    int vertex = 0, facet = 0;
    for (const Face& f : faces) {
        if (f.mesh != mesh) continue;
        const double s0 = double(f.cell % layout.cols) / layout.cols,
                     t0 = double(f.cell / layout.cols) / layout.rows;
        for (int k = 0; k < 4; ++k) {
            const double s = k & 1, t = k >> 1;
            const Vector p = Add(f.origin, Add(Scale(f.u, s), Scale(f.v, t)));
            const QvPoint tex{s0 + s / layout.cols, t0 + t / layout.rows};
            app.Set(DT_VEC, &p, sizeof p, kMeshRoot, m, kMeshVertices, vertex + k);
            app.Set(DT_PNT, &tex, sizeof tex, kMeshRoot, m, kMeshTexCoords, vertex + k);
        }
        const MeshFace pair[2] = {{0, {vertex, vertex + 1, vertex + 3}},
                                  {0, {vertex, vertex + 3, vertex + 2}}};
        for (const MeshFace& p : pair) app.Set(DT_FACE, &p, sizeof p, kMeshRoot, m, kMeshFacets, facet++);
        vertex += 4;
    }
    const Transform identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    app.Set(DT_XFM, &identity, sizeof identity, kMeshRoot, m, kMeshTransform);
    texturedsquares::SetExtraction(app, m, {textured, blocking, layout.Width(), layout.Height(), 0, filter});
    return m;
}

}  // namespace texturedscene
