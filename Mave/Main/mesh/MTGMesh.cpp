// Projection of one mesh into a frame, and its visibility pass.

#include "Mave/Main/mesh/MTGMesh.h"

#include <algorithm>
#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MTGScanTriangle.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Projects one mesh into a frame and records which of its facets cover which source pixels, and at
// what distance. The constructor reads the settings that hold for the run; Build then fills the
// vertices, facets, camera and lens state of one frame, and has to succeed before Accumulate is of
// use. Accumulate makes two parallel passes: AccumulateFacet turns facets into row runs through
// MakeRunImg, then GenPoint intersects each covered pixel's ray with the facet's plane and adds a
// link. The passes share raster_ and mixing_, both written by the first and read by the second.
constexpr double kPi = 3.14159265358979323846;
constexpr int kPrefTexFalloff = 238;

// Treats p as a row vector: r[i] is where axis i goes, and the translation is added last.
Vector ApplyPoint(const Transform& t, const Vector& p) {
    return {p.x * t.r[0][0] + p.y * t.r[1][0] + p.z * t.r[2][0] + t.t[0],
            p.x * t.r[0][1] + p.y * t.r[1][1] + p.z * t.r[2][1] + t.t[1],
            p.x * t.r[0][2] + p.y * t.r[1][2] + p.z * t.r[2][2] + t.t[2]};
}

Vector CameraPoint(const MTGVertex& v) { return {v.x, v.y, v.z}; }

// Whether a position is finite and far enough from float's limits to be kept as a float and scaled to
// columns and rows; a vertex beyond it is not projected.
bool Near(double v) { return std::fabs(v) < 1e30; }

// Runs are split at 64-column boundaries, so a pixel belongs to exactly one work item. That is why
// GenPoint can add to a pixel's links without a lock.
class RunBlocks : public ParallelTask {
  public:
    RunBlocks(MTGMesh& mesh, const MTGRaster& raster, MTGImageBuffer* links)
        : mesh_(mesh), raster_(raster), links_(links) {}
    void Run(int first, int count, int /*thread*/) override {
        for (int i = first; i < first + count; ++i)
            raster_.ForBlock(i, [&](int x, int row, int facet) {
                mesh_.GenPoint(x, row, facet, mesh_.facets[static_cast<size_t>(facet)], links_);
            });
    }

  private:
    MTGMesh& mesh_;
    const MTGRaster& raster_;
    MTGImageBuffer* links_;
};

}  // namespace

MTGMesh::MTGMesh(MulTexGen* gen, Mint index, Mint requested, ShInt shot)
    : gen_(gen), index_(index), lens_(SolverLensModelInitial(), gen->shotAspect),
      start_(std::chrono::steady_clock::now()) {
    const Scene* scene = gen->app->GetScene();
    const int enabled = scene->GetI(kMeshRoot, index, kMeshTexEnabled);
    blocking_ = scene->GetI(kMeshRoot, index, kMeshTexBlocking);
    useGarbage_ = scene->GetI(kMeshRoot, index, kMeshTexGarbage);
    filter_ = scene->GetI(kMeshRoot, index, kMeshTexFilter);
    mode_ = scene->GetI(kMeshRoot, index, kMeshTexMode);
    texWidth_ = scene->GetI(kMeshRoot, index, kMeshTexWidth);
    texHeight_ = scene->GetI(kMeshRoot, index, kMeshTexHeight);
    shotAlpha_ = mode_ == 1 ? 0 : gen->shotAlpha;
    hasTexCoords_ = scene->GetSafeType(kMeshRoot, index, kMeshTexCoords) == DT_LIS &&
                    scene->GetCount(kMeshRoot, index, kMeshTexCoords) > 0;
    // A negative requested index accepts every mesh; the enabled flag and the shot still have to
    // match.
    textured_ = (requested < 0 || requested == index) && enabled != 0 &&
                scene->GetI(kMeshRoot, index, kMeshTexShot) == shot;
    // The side lengths are tested before the area, and the area is computed in 64 bits because
    // 65535 x 65535 does not fit an int.
    const std::string size = std::to_string(texWidth_) + " x " + std::to_string(texHeight_);
    // Texture rows are at most 65535 texels wide (16-bit run columns).
    if (textured_ && (texWidth_ <= 0 || texHeight_ <= 0 || texWidth_ > 65535 || texHeight_ > 65535))
        refusal_ = "its texture of " + size + " texels is not 1 to 65535 texels wide and high";
    else if (textured_ && int64_t{texWidth_} * texHeight_ > kMTGMostTexels)
        refusal_ = "its texture of " + size + " texels is more than the " + std::to_string(kMTGMostTexels) +
                   " texels (8192 x 8192) a texture may have";
    active_ = textured_ && refusal_.empty();

    params_.is360 = gen->is360;
    params_.shotAspect = gen->shotAspect;
    // A field value of 1 gives a limit of cos(0) = 1, 0.5 gives about 0.707 and 0 gives cos(pi /
    // 2), practically 0.
    params_.tiltLimit = std::cos((1 - scene->GetD(kMeshRoot, index, kMeshTilt)) * kPi / 2);
    params_.tiltFalloff = PrefDouble(kPrefTexFalloff);

    ObjectAccess& objects = gen->app->GetObjectAccess();
    animatedLens_ = gen->camera >= 0 && objects.ObjHasAnimatedAdvLensDistortion(gen->camera);
    // A lens that does not change is built once, from its model at frame 0; Build rebuilds an
    // animated one at each frame.
    if (gen->camera >= 0 && !animatedLens_) {
        SolverLensModel model;
        objects.GetObjLensModel(gen->camera, 0, model);
        lens_.Build(model, gen->shotAspect);
        lens_.identity = 0;
        lens_.notClassic = model.type != 1;
        lens_.SetupAdvanced();
    }
    // The resampling tables are built once per process, by the core's start-up or here.
    if (active_ && filter_ == 1) BuildLanc2Filter();
    if (active_ && filter_ == 2) BuildLanc3Filter();
    if (active_ && filter_ == 3) BuildMitch2Filter();
    if (active_) texture_ = MTGTextureBuffer::Create(index, texWidth_, texHeight_, shotAlpha_, mode_);
    // On failure textured_ stays true while IsActive() turns false, so a caller can tell a refused
    // mesh from one that was not asked for.
    if (active_ && !texture_) {
        refusal_ = "memory ran out for its texture of " + size + " texels";
        active_ = 0;
    }
    facets.reserve(static_cast<size_t>(std::max(0, scene->GetCount(kMeshRoot, index, kMeshFacets))));
}

MTGMesh::~MTGMesh() {
    if (image_) image_->Release();
}

// A missing or empty track counts as off, which makes Build return 0.
bool MTGMesh::TrackOn(int frame) const {
    const Scene* scene = gen_->app->GetScene();
    const int n = scene->GetSafeType(kMeshRoot, index_, kMeshTexFrames) == DT_LIS
                      ? scene->GetCount(kMeshRoot, index_, kMeshTexFrames)
                      : 0;
    const auto* keys = static_cast<const uint32_t*>(
        n > 0 ? scene->GetQuickListPtr(DT_ENAKEY, kEnaKeyBytes, kMeshRoot, index_, kMeshTexFrames, 0) : nullptr);
    return keys && BinStateAt(keys, n, frame, 0) != 0;
}

bool MTGMesh::Project(const Vector& p, QvPoint& uv) const {
    if (params_.is360) {
        // Longitude 0 is straight ahead along -z and lands at uv (0, 0); a point to the right on
        // +x has longitude pi / 2 and lands at u = 0.5, and straight up gives v = -1.
        const double lon = std::atan2(p.x, -p.z), lat = std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z));
        uv = {(lon + kPi) / kPi - 1, 2 * (kPi / 2 - lat) / kPi - 1};
        return true;
    }
    // Depth d is positive in front of the camera. The anamorphic distance is added to the depth of
    // the vertical divide only, so both depths must be positive. The minus sign on y makes rows
    // grow downwards.
    const double d = -p.z, a = params_.anamorphicDistance, f = params_.focalFactor;
    if (d <= 0 || d + a <= 0) return false;
    int inside = 1;
    uv = lens_.Apply(QvPoint{f * p.x / d, -f * params_.shotAspect * p.y / (d + a)}, f, &inside);
    return inside != 0;
}

int MTGMesh::Build(int frame, ImgBuffer* image) {
    // Cleared before the early returns, so that a frame without a track or transform leaves no
    // facets to rasterise. Vertices and the held image keep their earlier values in that case.
    facets.clear();
    if (!TrackOn(frame) || gen_->camera < 0) return 0;
    ObjectAccess& objects = gen_->app->GetObjectAccess();
    const Scene* scene = gen_->app->GetScene();
    Transform camera;
    if (objects.GetObjTrans(gen_->camera, frame, camera, nullptr) == 0) return 0;
    double fov = 0;
    objects.GetObjFOV(gen_->camera, frame, fov);
    // The field of view is in radians and horizontal: 90 degrees gives a factor of 1, so a point
    // as far to the side as it is deep falls on u = 1 before the lens is applied.
    params_.focalFactor = 1 / std::tan(fov / 2);
    params_.camera = camera;
    params_.projection = Transform{{{params_.focalFactor, 0, 0}, {0, -params_.focalFactor * params_.shotAspect, 0},
                                    {0, 0, -1}},
                                   {0, 0, 0}};
    Transform toWorld;
    gen_->app->GetMeshNetTrans(index_, frame, toWorld);
    // With row vectors the left factor acts first: mesh to world, then world to camera.
    params_.meshToCamera = toWorld * camera.Inv();
    params_.anamorphicDistance = objects.GetObjAnamorphDistance(gen_->camera, frame);
    if (animatedLens_) {
        SolverLensModel model;
        objects.GetObjLensModel(gen_->camera, frame, model);
        lens_.Build(model, gen_->shotAspect);
        lens_.identity = 0;
        lens_.notClassic = model.type != 1;
        lens_.SetupAdvanced();
    }
    // The new reference is taken before the old one is dropped, so passing the image already held
    // cannot release its last reference in between.
    if (image) image->AddRef();
    if (image_) image_->Release();
    image_ = image;

    Vector scale{1, 1, 1};
    ReadDatum(scene, kMeshRoot, index_, kMeshScale, &scale, sizeof scale);
    const int n = scene->GetSafeType(kMeshRoot, index_, kMeshVertices) == DT_LIS
                      ? scene->GetCount(kMeshRoot, index_, kMeshVertices)
                      : 0;
    // There is one entry per mesh vertex, so facet indices apply directly. An entry skipped below
    // stays zeroed, with visible 0.
    vertices.assign(static_cast<size_t>(n), MTGVertex{});
    for (int i = 0; i < n; ++i) {
        Vector v{};
        ReadElement(scene, kMeshRoot, index_, kMeshVertices, i, &v, sizeof v);
        const Vector p = ApplyPoint(params_.meshToCamera, {v.x * scale.x, v.y * scale.y, v.z * scale.z});
        MTGVertex& out = vertices[static_cast<size_t>(i)];
        QvPoint uv{0, 0};
        if (!Near(p.x) || !Near(p.y) || !Near(p.z) || !Project(p, uv)) continue;
        // The half pixel puts pixel centres at integers: with a width of 1920, u = -1 gives -0.5
        // and u = 0 gives 959.5.
        const double px = (uv.x + 1) / 2 * gen_->sourceWidth - 0.5,
                     py = (uv.y + 1) / 2 * gen_->sourceHeight - 0.5;
        // Without texture coordinates of its own, the mesh takes the vertex's position in the
        // image, scaled to 0 to 1, as its texture position.
        QvPoint tc{(uv.x + 1) / 2, (uv.y + 1) / 2};
        if (hasTexCoords_) ReadElement(scene, kMeshRoot, index_, kMeshTexCoords, i, &tc, sizeof tc);
        const double tu = tc.x * texWidth_, tv = tc.y * texHeight_;
        if (!Near(px) || !Near(py) || !Near(tu) || !Near(tv)) continue;
        const auto f = [](double v) { return static_cast<float>(v); };
        out = {f(p.x), f(p.y), f(p.z), f(px), f(py), f(tu), f(tv), 1};
    }

    const int facetCount = scene->GetSafeType(kMeshRoot, index_, kMeshFacets) == DT_LIS
                               ? scene->GetCount(kMeshRoot, index_, kMeshFacets)
                               : 0;
    for (int j = 0; j < facetCount; ++j) {
        MeshFace face{};
        ReadElement(scene, kMeshRoot, index_, kMeshFacets, j, &face, sizeof face);
        // Facets naming a vertex outside the list are passed over.
        if (std::any_of(face.v, face.v + 3, [n](int v) { return v < 0 || v >= n; })) continue;
        const MTGVertex &a = vertices[static_cast<size_t>(face.v[0])], &b = vertices[static_cast<size_t>(face.v[1])],
                        &c = vertices[static_cast<size_t>(face.v[2])];
        // Facets are not clipped: one vertex that could not be projected drops the whole facet.
        if (!a.visible || !b.visible || !c.visible) continue;
        const Vector p0 = CameraPoint(a), p1 = CameraPoint(b), p2 = CameraPoint(c);
        const Vector e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        Vector nrm{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const double len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
        // A degenerate facet gets a zero normal and stays in the list; GenPoint then finds no
        // intersection for it and adds no link.
        nrm = len > 0 ? Vector{nrm.x / len, nrm.y / len, nrm.z / len} : Vector{0, 0, 0};
        // This is the sum of the corners, three times the centroid. The direction is the same, and
        // the factor 3 in the distance weight below cancels the scale.
        const Vector cen{p0.x + p1.x + p2.x, p0.y + p1.y + p2.y, p0.z + p1.z + p2.z};
        const double L = std::sqrt(cen.x * cen.x + cen.y * cen.y + cen.z * cen.z);
        const double facing = L > 0 ? std::fabs((nrm.x * cen.x + nrm.y * cen.y + nrm.z * cen.z) / L) : 0;
        // Weight is 1 for a facet seen head on and falls to exp(-falloff) edge on. With a falloff
        // of 2 and facing 0.5 it is exp(-1.5), about 0.22.
        double w = static_cast<float>(std::exp(-params_.tiltFalloff * (1 - facing * facing)));
        // Amounts to worldSize over the centroid's distance, or over its depth in perspective
        // footage: a depth of 10 gives a sum of 30, and with worldSize 5 the factor is 15 / 30 =
        // 0.5.
        if (gen_->distanceWeighting) w = w * (3 * gen_->worldSize) / (params_.is360 ? L : -cen.z);
        facets.push_back(MTGTriangle{face.v[0], face.v[1], face.v[2], static_cast<float>(nrm.x),
                                     static_cast<float>(nrm.y), static_cast<float>(nrm.z),
                                     static_cast<float>(facing), static_cast<float>(w)});
    }
    return 1;
}

// Shifts the three edges outwards and intersects neighbouring ones to get the new corners. For (0,
// 0), (4, 0), (0, 4) the first corner becomes (-0.5, -0.5) and the second about (5.21, -0.5), so
// sharp corners move by more than half a unit.
void MTGMesh::ExpandByHalf(QvPoint* c) {
    const double cx = (c[0].x + c[1].x + c[2].x) / 3, cy = (c[0].y + c[1].y + c[2].y) / 3;
    // Edge k runs from corner k to corner k + 1, moved outwards by 0.5: a point on it and its direction.
    QvPoint base[3], dir[3];
    for (int k = 0; k < 3; ++k) {
        const QvPoint a = c[k], b = c[(k + 1) % 3];
        QvPoint d{b.x - a.x, b.y - a.y};
        const double len = std::sqrt(d.x * d.x + d.y * d.y);
        if (len > 0) d = {d.x / len, d.y / len};
        QvPoint nrm{d.y, -d.x};
        // The normal is turned away from the centroid, so either winding of the corners works.
        if (nrm.x * (cx - a.x) + nrm.y * (cy - a.y) > 0) nrm = {-nrm.x, -nrm.y};
        base[k] = {a.x + 0.5 * nrm.x, a.y + 0.5 * nrm.y};
        dir[k] = d;
    }
    // A second loop is needed because the edges have to be taken from the original corners before
    // those are overwritten.
    for (int k = 0; k < 3; ++k) {
        // Corner k lies where edge k - 1 meets edge k.
        const int e = (k + 2) % 3;
        const double den = dir[e].x * dir[k].y - dir[e].y * dir[k].x;
        // Parallel edges, as in a collapsed triangle, have no crossing point; the corner stays
        // where it was.
        if (den == 0) continue;
        const double s = ((base[k].x - base[e].x) * dir[k].y - (base[k].y - base[e].y) * dir[k].x) / den;
        c[k] = {base[e].x + s * dir[e].x, base[e].y + s * dir[e].y};
    }
}

void MTGMesh::AccumulateFacet(int facet) {
    const MTGTriangle& t = facets[static_cast<size_t>(facet)];
    QvPoint c[3];
    const int idx[3] = {t.i0, t.i1, t.i2};
    for (int k = 0; k < 3; ++k) c[k] = {vertices[static_cast<size_t>(idx[k])].px, vertices[static_cast<size_t>(idx[k])].py};
    // Solved once here and reused for each pixel of the facet. Each facet writes only its own
    // slot, so no lock is needed.
    mixing_[static_cast<size_t>(facet)] = MixingSolver(CameraPoint(vertices[static_cast<size_t>(t.i0)]),
                                                       CameraPoint(vertices[static_cast<size_t>(t.i1)]),
                                                       CameraPoint(vertices[static_cast<size_t>(t.i2)]));
    // Works on the local copy of the corners; the vertices shared with other facets stay as
    // projected.
    ExpandByHalf(c);
    const int width = gen_->sourceWidth;
    MTGScanTriangle(c, gen_->sourceHeight, [&](double y, double left, double right) {
        // Both ends round to a column that is included, hence the + 1 for the exclusive end of the
        // run.
        MakeRunImg(MTGColumn(std::rint(left), width), MTGColumn(std::rint(right), width) + 1,
                   static_cast<int>(std::rint(y)), facet);
    });
}

void MTGMesh::MakeRunImg(int x0, int x1, int row, int facet) {
    const int width = gen_->sourceWidth;
    if (row < 0 || row >= gen_->sourceHeight) return;
    const int unclipped = x0;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (x0 >= x1) return;
    // A clipped span of at least half the width is taken as a facet crossing the seam. With a
    // width of 1000, [100, 900) becomes [900, 1000) and [0, 100).
    if (params_.is360 && x1 - x0 >= width / 2) {
        // The facet wraps round the seam: it covers the columns outside [x0, x1).
        raster_.AddLocked(row, x1, width, facet);
        if (unclipped > 0) raster_.AddLocked(row, 0, x0, facet);
        return;
    }
    raster_.AddLocked(row, x0, x1, facet);
}

// Adds to whatever links already holds. The lists and blockingCount are not locked against other
// meshes, so meshes sharing links must be accumulated one after another.
void MTGMesh::Accumulate(MTGImageBuffer* links) {
    // The larger height gives raster_ room for image rows as well as texture rows; only the image
    // rows are indexed below.
    const int rows = std::max(gen_->sourceHeight, texHeight_);
    raster_.Prepare(rows);
    const int n = static_cast<int>(facets.size());
    // Sized before the pass starts, because its threads write to the slots by facet number.
    mixing_.resize(facets.size());
    MTGFacetTask pass(*this, &MTGMesh::AccumulateFacet);
    if (n > 0) RunParallelTask(&pass, 0, n, MTGChunk(n));
    raster_.Index(gen_->sourceHeight);
    const int items = static_cast<int>(raster_.work.size());
    RunBlocks blocks(*this, raster_, links);
    // A mesh that produced no runs in the image does not count as blocking at this frame.
    if (items > 0) {
        RunParallelTask(&blocks, 0, items, MTGChunk(items));
        ++links->blockingCount;
    }
}

void MTGFacetTask::Run(int first, int count, int /*thread*/) {
    for (int f = first; f < first + count; ++f) (mesh_.*pass_)(f);
}

void MTGMesh::GenPoint(int x, int row, int facet, const MTGTriangle& t, MTGImageBuffer* links) const {
    if (x < 0 || row < 0 || x >= gen_->sourceWidth || row >= gen_->sourceHeight) return;
    // Takes the pixel's centre and inverts the scaling in Build: column 0 of 4 gives u = -0.75.
    double u = 2 * (x + 0.5) / gen_->sourceWidth - 1, v = 2 * (row + 0.5) / gen_->sourceHeight - 1;
    Vector dir;
    if (params_.is360) {
        // Reverses the 360-degree branch of Project, so the ray points where a vertex at this
        // pixel would lie.
        const double lon = (u + 1) * kPi - kPi, lat = (v + 1) * kPi / 2 - kPi / 2;
        dir = {std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lat) * std::cos(lon)};
    } else {
        const double f = params_.focalFactor;
        const QvPoint r = lens_.Remove(QvPoint{u, v}, f, nullptr);
        u = r.x;
        v = r.y;
        dir = {u / f, -v / (f * params_.shotAspect), -1};
        // Unit length makes B below a true distance along the ray, which lets links of different
        // meshes be ordered against each other.
        const double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        dir = {dir.x / len, dir.y / len, dir.z / len};
    }
    const MTGVertex &a = vertices[static_cast<size_t>(t.i0)], &b = vertices[static_cast<size_t>(t.i1)],
                    &c = vertices[static_cast<size_t>(t.i2)];
    const double nd = t.nx * dir.x + t.ny * dir.y + t.nz * dir.z;
    // Zero when the ray runs parallel to the facet's plane or the normal is the zero of a
    // degenerate facet.
    if (nd == 0) return;
    // Distance to the plane through corner a: a facet at z = -10 facing the camera, met by the ray
    // (0, 0, -1), gives -10 / -1 = 10. Values of 0 or less lie at or behind the camera.
    const double B = (t.nx * double(a.x) + t.ny * double(a.y) + t.nz * double(a.z)) / nd;
    if (B <= 0) return;
    const Vector P{B * dir.x, B * dir.y, B * dir.z};
    Vector w{};
    if (!mixing_[static_cast<size_t>(facet)].Solve(P, &w)) return;
    // The solver's three weights blend the corners' texel positions at the point where the ray
    // meets the facet.
    const double tu = w.x * a.tu + w.y * b.tu + w.z * c.tu, tv = w.x * a.tv + w.y * b.tv + w.z * c.tv;
    links->At(x, row).AddLink(runIndex_, facet, static_cast<float>(tu), static_cast<float>(tv),
                              static_cast<float>(B));
}
