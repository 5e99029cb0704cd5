// The visibility grid of one camera frame: set-up, erasing by garbage splines and the alpha matte, and
// the sample queries.

#include "Mave/Main/hierarchy/JeoVisible.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/RotoSpline.h"

namespace {

constexpr int kSceneNearClip = 14;
constexpr int kSceneSlopeLimit = 84;
constexpr int kShotAspect = 1;
constexpr int kShotMatteMode = 116;
constexpr int kSolveMode = 15;
constexpr int kHierarchyMode = 10;
constexpr int kSplineRoot = 8;
constexpr int kPrefMargin = 290;
constexpr int kPrefRelNearClip = 397;
constexpr int kMaxSide = 32767;
constexpr int kGarbageRows = 4;
constexpr int kMatteRows = 8;
constexpr float kEmptyDepth = 1e20f;

// Sets the first id of each crossing pair's columns of each row to -1.
class JeoGarbageTask : public ParallelTask {
  public:
    JeoGarbageTask(JeoFragBuffer& grid, const Tab<double>* rows) : grid_(grid), rows_(rows) {}
    // Each chunk writes just the rows it was given, so the workers need no lock. Depths and second
    // ids stay as they were.
    void Run(int first, int count, int) override {
        const int width = grid_.Width();
        for (int r = first; r < first + count; ++r) {
            const Tab<double>& crossings = rows_[r];
            JeoFragPixel* row = grid_.Pixels() + static_cast<size_t>(r) * width;
            // Crossings are taken two at a time as entry and exit; an unpaired last one is
            // ignored.
            for (int k = 0; k + 1 < crossings.count; k += 2) {
                // Rounding inwards keeps the columns whose index lies between the crossings: 2.3
                // and 5.8 erase columns 3 to 5, while 2.3 and 2.8 give 3 > 2 and erase nothing.
                // Clamping to the grid comes before the casts to int.
                const double x0 = std::max(0.0, std::ceil(crossings[k]));
                const double x1 = std::min(width - 1.0, std::floor(crossings[k + 1]));
                if (!(x0 <= x1)) continue;
                for (int c = static_cast<int>(x0); c <= static_cast<int>(x1); ++c) row[c].id0 = -1;
            }
        }
    }

  private:
    JeoFragBuffer& grid_;
    const Tab<double>* rows_;
};

// Sets the first id of each grid pixel whose image pixel the matte rejects to -1.
class JeoAlphaTask : public ParallelTask {
  public:
    JeoAlphaTask(JeoFragBuffer& grid, const ImgBuffer& image, int mode, int imageWidth, int imageHeight)
        : grid_(grid), image_(image), mode_(mode), imageWidth_(imageWidth), imageHeight_(imageHeight) {}
    void Run(int first, int count, int) override {
        const int width = grid_.Width(), height = grid_.Height();
        const int lastX = image_.Wid() - 1, lastY = image_.Hei() - 1;
        for (int r = first; r < first + count; ++r) {
            // Maps the centre of the grid row to an image row: with 1080 image rows on 270 grid
            // rows, row 1 gives 1.5 * 4 - 0.5 = 5.5, rounded to 6. The clamp is against the
            // buffer's own size, which need not equal the shot's.
            const long y = std::lround((r + 0.5) * imageHeight_ / height - 0.5);
            const int iy = static_cast<int>(std::clamp<long>(y, 0, lastY));
            JeoFragPixel* row = grid_.Pixels() + static_cast<size_t>(r) * width;
            for (int c = 0; c < width; ++c) {
                const long x = std::lround((c + 0.5) * imageWidth_ / width - 0.5);
                unsigned char alpha = 255;
                image_.GetAlpha(static_cast<int>(std::clamp<long>(x, 0, lastX)), iy, 1, &alpha);
                // Mode 1 erases where alpha is below 128, mode 2 where it is 128 or more; another
                // mode leaves the grid alone.
                if ((mode_ == 1 && alpha < 128) || (mode_ == 2 && alpha >= 128)) row[c].id0 = -1;
            }
        }
    }

  private:
    JeoFragBuffer& grid_;
    const ImgBuffer& image_;
    int mode_;
    int imageWidth_, imageHeight_;
};

}  // namespace

// A camera index out of range leaves an empty 0 x 0 grid, on which FindSamples finds nothing and
// VerifySample returns 0.
JeoVisible::JeoVisible(QvoI* application, int step, Pint cameraObject, int frameAt)
    : app(application), camera(cameraObject), frame(frameAt) {
    const Scene* scene = app->GetScene();
    meshCount = scene->GetCount(kMeshRoot);
    objectCount = scene->GetCount(3);
    if (camera < 0 || camera >= objectCount) {
        fragments = std::make_unique<JeoFragBuffer>(0, 0);
        return;
    }
    shot = scene->GetI(3, camera, objf::kShot);
    // The two sides come packed in one value, width in the low 32 bits and height in the high 32.
    const uint64_t dim = app->GetShotDim(shot);
    imageWidth = static_cast<int>(static_cast<uint32_t>(dim));
    imageHeight = static_cast<int>(static_cast<uint32_t>(dim >> 32));
    aspect = scene->GetD(1, shot, kShotAspect);
    nearLimit = scene->GetD(0, kSceneNearClip);
    // A near limit of 0 in the scene means a limit relative to the camera's world size.
    if (nearLimit == 0) nearLimit = PrefDouble(kPrefRelNearClip) * scene->GetD(3, camera, objf::kWorldSize);
    anamorphic = app->GetObjAnamorphDistance(camera, frame);
    app->GetObjFOV(camera, frame, fov);
    focal = 1 / std::tan(fov / 2);
    cameraTransform = app->GetObjTrans(camera, frame);
    view = cameraTransform.Inv();
    // The camera looks along -z with y up, while grid rows grow downwards; hence the negative
    // second and third factors.
    projection[0] = focal;
    projection[1] = -focal * aspect;
    projection[2] = -1;
    slopeLimit = scene->GetD(0, kSceneSlopeLimit);

    // Grid sides stay below 32768: the fragments keep columns, rows and lengths in 16 bits.
    const int largest = std::max(imageWidth, imageHeight);
    // The last term is the larger side divided by 32767, rounded up: a side of 40000 forces a step
    // of at least 2, giving 20000 grid pixels.
    step = std::max({step, 1, (largest + kMaxSide - 1) / kMaxSide});
    gridWidth = std::max(0, imageWidth / step);
    gridHeight = std::max(0, imageHeight / step);
    fragments = std::make_unique<JeoFragBuffer>(gridWidth, gridHeight);
    gridWidth = fragments->Width();
    gridHeight = fragments->Height();
    std::fill_n(fragments->Pixels(), static_cast<size_t>(gridWidth) * gridHeight,
                JeoFragPixel{-1, -1, kEmptyDepth});
    // The last two entries put pixel centres on whole numbers: with 480 columns, -1 maps to -240 +
    // 239.5 = -0.5 and +1 to 479.5, the outer edges of the grid.
    gridCentre[0] = gridWidth / 2.0f;
    gridCentre[1] = gridHeight / 2.0f;
    gridCentre[2] = gridCentre[0] - 0.5f;
    gridCentre[3] = gridCentre[1] - 0.5f;
    // The margin is a share of half the image height, in grid pixels: a preference of 0.1 with
    // 1080 rows and step 4 gives 13.5, rounded to 14. It stays at least 1 because FindSamples
    // reads one pixel beyond the margin on each side.
    const long m = std::lround(PrefDouble(kPrefMargin) * 0.5 * imageHeight / step);
    margin = m < 2 ? 1 : static_cast<int>(m);

    // Both tables must be filled before the first BuildMesh, since VertexOwners walks them.
    parents.assign(static_cast<size_t>(objectCount), -1);
    meshes.assign(static_cast<size_t>(objectCount), -1);
    for (Pint o = 0; o < objectCount; ++o)
        if (scene->GetI(3, o, kSolveMode) == kHierarchyMode) parents[o] = app->GetObjJeoParent(o);
    for (Mint k = 0; k < meshCount; ++k) {
        const Pint owner = scene->GetI(kMeshRoot, k, kMeshObject);
        if (owner >= 0 && owner < objectCount) meshes[owner] = k;
    }
    if (gridWidth == 0 || gridHeight == 0) return;
    for (Mint k = 0; k < meshCount; ++k)
        if (scene->GetI(kMeshRoot, k, kMeshShown) != 0) BuildMesh(k, frame);
    // All meshes have to be in the buffer before it is rendered, and erasing comes last because it
    // overwrites the rendered ids.
    fragments->Render();
    EraseGarbage();
    EraseMatte();
}

JeoVisible::~JeoVisible() = default;

void JeoVisible::EraseGarbage() {
    const Scene* scene = app->GetScene();
    const int splines = scene->GetCount(kSplineRoot);
    for (int s = 0; s < splines; ++s) {
        // Leaves the enabled splines of this shot that are attached to no object, are not marked
        // as other than garbage and are not alpha layers.
        if (scene->GetI(kSplineRoot, s, splinef::kShot) != shot ||
            scene->GetI(kSplineRoot, s, splinef::kObject) >= 0 ||
            scene->GetI(kSplineRoot, s, splinef::kNotGarbage) != 0 || app->IsAlphaLayer(s) ||
            !app->GetSplineEnable(s, frame))
            continue;
        const scene::Spline outline(app, s, frame, 0.001);
        const std::unique_ptr<Tab<double>[]> rows = outline.Crossing(gridWidth, gridHeight, aspect);
        if (!rows) continue;
        // The task keeps a bare pointer to the crossings, so rows has to outlive the run.
        JeoGarbageTask task(*fragments, rows.get());
        RunParallelTask(&task, 0, gridHeight, kGarbageRows);
    }
}

void JeoVisible::EraseMatte() {
    const int mode = app->GetScene()->GetI(1, shot, kShotMatteMode);
    if (mode == 0) return;
    TrackerFrameSource* source = app->GetFrameSource(shot);
    ImgBuffer* image = source ? source->BorrowImage(frame) : nullptr;
    if (!image) return;
    // An image without alpha or with an empty side erases nothing but still reaches the Release
    // below.
    if (image->HasAlpha() == 1 && image->Wid() > 0 && image->Hei() > 0) {
        JeoAlphaTask task(*fragments, *image, mode, imageWidth, imageHeight);
        RunParallelTask(&task, 0, gridHeight, kMatteRows);
    }
    image->Release();
}

// The pixel centre goes to the range -1 to 1, is divided by the focal factor and scaled by the
// depth: column 3 of 4 gives 0.75, so at focal 1 and depth 10 x is 7.5. Use it on pixels that show
// a surface; the empty depth of 1e20 yields a point far outside the scene.
Vector JeoVisible::GridToSample(int column, int row) const {
    const double b = Pixel(column, row).depth;
    const Vector inCamera = {((column + 0.5) * 2 / gridWidth - 1) / focal * b,
                             -((row + 0.5) * 2 / gridHeight - 1) / (focal * aspect) * b, -b};
    const Vector r = MapNoTrans(inCamera, cameraTransform);
    return {r.x + cameraTransform.t[0], r.y + cameraTransform.t[1], r.z + cameraTransform.t[2]};
}

void JeoVisible::FindSamples(int object, Tab<Vector>& out) const {
    out.Clear();
    out.Reserve(128);
    // One grid pixel spans 2 / (width * focal) camera units at depth 1, so the limit grows with
    // depth: slope limit 5, 480 columns and focal 1 give about 0.021, or 0.21 at depth 10.
    const double mx = slopeLimit * std::fabs(2 / (gridWidth * focal));
    const double my = slopeLimit * std::fabs(2 / (gridHeight * focal * aspect));
    const double md = std::sqrt(mx * mx + my * my);
    for (int r = margin; r < gridHeight - margin; ++r) {
        for (int c = margin; c < gridWidth - margin; ++c) {
            const double u = Pixel(c, r).depth;
            bool accept = true;
            for (int dr = -1; dr <= 1 && accept; ++dr) {
                for (int dc = -1; dc <= 1 && accept; ++dc) {
                    const JeoFragPixel& n = Pixel(c + dc, r + dr);
                    // Horizontal, vertical and diagonal neighbours lie at different distances, so
                    // each direction has its own limit. The centre passes the depth test with
                    // difference 0 and is tested for its id.
                    const double limit = (dr == 0 ? mx : dc == 0 ? my : md) * u;
                    accept = n.id0 == object && !(std::fabs(n.depth - u) > limit);
                }
            }
            if (accept) out.Append(GridToSample(c, r), 128);
        }
    }
}

int JeoVisible::VerifySample(int object, double x, double y) const {
    if (!(std::isfinite(x) && std::isfinite(y)) || imageWidth <= 0 || imageHeight <= 0) return 0;
    // Image pixel centres map to grid pixel centres: x = 100 in 1920 columns on a grid of 480
    // gives 100.5 / 4 - 0.5 = 24.625, so column 25.
    const double cx = (x + 0.5) * gridWidth / imageWidth - 0.5,
                 cy = (y + 0.5) * gridHeight / imageHeight - 0.5;
    // Bounds the values before rounding, as a huge position would not fit a long. The next test
    // then drops the grid's border pixels, which lack a full neighbourhood.
    if (!(cx > -1 && cx < gridWidth && cy > -1 && cy < gridHeight)) return 0;
    const long column = std::lround(cx), row = std::lround(cy);
    if (!(column > 0 && column < gridWidth - 1 && row > 0 && row < gridHeight - 1)) return 0;
    for (long r = row - 1; r <= row + 1; ++r)
        for (long c = column - 1; c <= column + 1; ++c)
            if (Pixel(static_cast<int>(c), static_cast<int>(r)).id0 != object) return 0;
    return 1;
}
