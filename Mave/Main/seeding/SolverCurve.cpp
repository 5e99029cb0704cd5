// One drawn flex curve: per frame the camera pose, the projection and the undistorted, densely sampled
// curve the fit matches against.

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/FlexAccess.h"
#include "Mave/Main/seeding/FlexSolver.h"
#include "Mave/Main/seeding/FlexSpline.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

// Roots and field positions in the scene tree; they must agree with the layout of the stored
// scene.
constexpr int kShotRoot = 1;
constexpr int kObjectRoot = 3;
constexpr int kFlexRoot = 11;
constexpr int kCurveRoot = 12;
constexpr int kPointRoot = 13;
constexpr int kShotAspect = 1;
constexpr int kShotFirst = 2;
constexpr int kShotLast = 3;
constexpr int kShotSkipped = 33;
constexpr int kFlexObject = 2;
constexpr int kCurveCamera = 1;
constexpr int kCurveEnables = 4;
// An enable key packs a frame in the low 31 bits and the state in the top bit: 0x80000005 turns
// the curve on at frame 5, 0x00000005 turns it off there.
constexpr uint32_t kFrameBits = 0x7fffffff;
constexpr uint32_t kEnabledBit = 0x80000000u;

// The point record of a control point's frame list.
struct ControlPoint {
    // Not used here, but its four bytes put x and y at offsets 4 and 8 of the stored record.
    int32_t word;
    float x, y;
};
// Records are copied as raw bytes, so padding or a changed field would shift the coordinates.
static_assert(sizeof(ControlPoint) == 12, "control point layout");

// Whether the curve is on at frame: the state of the last enable key at or before it.
bool CurveOn(const Scene* scene, int row, int frame) {
    const int count = scene->GetCount(kCurveRoot, row, kCurveEnables);
    // Before its first key the curve is off.
    bool on = false;
    for (int k = 0; k < count; ++k) {
        uint32_t key = 0;
        ReadElement(scene, kCurveRoot, row, kCurveEnables, k, &key, sizeof key);
        // Stopping here relies on the keys being in ascending frame order.
        if (static_cast<int>(key & kFrameBits) > frame) break;
        on = (key & kEnabledBit) != 0;
    }
    return on;
}

// The control points of the curve at frame; false when a point list holds records too short for a
// point.
bool ReadControlPoints(const Scene* scene, int row, int frame, Flex2DSpline& out) {
    // A curve without a row of point lists has no control points, which still counts as a
    // successful read.
    const int count = row < scene->GetCount(kPointRoot) ? scene->GetCount(kPointRoot, row) : 0;
    for (int c = 0; c < count; ++c) {
        const int elements = scene->GetCount(kPointRoot, row, c);
        QvPoint p = {0, 0};
        // An empty list contributes (0, 0), so the number of control points stays the same.
        if (elements > 0) {
            if (scene->GetLength(kPointRoot, row, c) < static_cast<int>(sizeof(ControlPoint))) return false;
            ControlPoint record;
            // Past its end a list holds its last record: with 10 records, frame 25 reads record 9.
            ReadElement(scene, kPointRoot, row, c, frame < elements ? frame : elements - 1, &record,
                        sizeof record);
            p = {record.x, record.y};
        }
        out.points.Append(p);
    }
    return true;
}

double Distance(const QvPoint& a, const QvPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Dividing y by the aspect gives both axes the unit of half the image width, so distances are
// comparable in all directions.
QvPoint Scaled(const QvPoint& p, double inverseAspect) { return {p.x, p.y * inverseAspect}; }

// The samples of the drawn curve at one frame, one per pixel of its length; null for fewer than two.
std::unique_ptr<FlexSamples> SampleCurve(const Flex2DSpline& curve, const SolverLensEngine& lens,
                                         bool distorted, double f, double inverseAspect, int width) {
    // The length is estimated from Q chords, more of them for more control points: 4 points give
    // 31.
    const int Q = 4 * curve.pointCount + 15;
    double length = 0;
    for (int q = 1; q <= Q; ++q)
        length += Distance(Scaled(curve.At(static_cast<double>(q) / Q), inverseAspect),
                           Scaled(curve.At(static_cast<double>(q - 1) / Q), inverseAspect));
    // The image is 2 units wide, so half the length times the width is a pixel count: length 1 at
    // width 1920 gives 960 samples.
    const double count = std::round(0.5 * length * width);
    // Written as a negation so that a NaN length is refused too; the upper limit keeps the
    // conversion to int and the allocation within bounds.
    if (!(count >= 2) || count > 1e7) return nullptr;
    const int m = static_cast<int>(count);
    auto samples = std::make_unique<FlexSamples>();
    samples->points.resize(m);
    // Entry i is the distance from sample i to the next, so the last entry stays 0.
    samples->segmentLengths.assign(m, 0.0f);
    for (int i = 0; i < m; ++i) {
        // Dividing by m - 1 puts the first sample at the curve's start and the last at its end.
        QvPoint p = curve.At(i * (1.0 / (m - 1)));
        // The lens works on unscaled positions, so distortion is removed before y is divided by
        // the aspect.
        if (distorted) p = lens.Remove(p, f, nullptr);
        samples->points[i] = Scaled(p, inverseAspect);
        if (i > 0)
            samples->segmentLengths[i - 1] =
                static_cast<float>(Distance(samples->points[i - 1], samples->points[i]));
    }
    return samples;
}

void ScaleTranslation(Transform& t, double s) {
    for (double& v : t.t) v *= s;
}

}  // namespace

SolverCurve::SolverCurve(FlexAccess& scene, FlexSolver& solver, int row) {
    const Scene* tree = scene.GetScene();
    camera = tree->GetI(kCurveRoot, row, kCurveCamera);
    object = tree->GetI(kFlexRoot, solver.flex, kFlexObject);
    attached = object >= 0 ? 1 : 0;
    shot = ShotOf(tree, camera);
    if (shot >= 0) {
        firstFrame = tree->GetI(kShotRoot, shot, kShotFirst);
        lastFrame = tree->GetI(kShotRoot, shot, kShotLast);
    }
    // A reversed range gives no frames, which leaves the per-frame arrays empty.
    frameCount = lastFrame >= firstFrame ? lastFrame - firstFrame + 1 : 0;
    aspect = tree->GetD(kShotRoot, shot, kShotAspect);
    inverseAspect = aspect != 0 ? 1 / aspect : 1;
    width = scene.FlexShotWidth(shot);
    // SetUpFrame writes into these arrays by index, so they must have their full size before the
    // loop below.
    usable.assign(frameCount, 0);
    focal.assign(frameCount, 0);
    cameraPoses.resize(frameCount);
    projections.resize(frameCount);
    samples.resize(frameCount);
    for (int i = 0; i < frameCount; ++i) usable[i] = SetUpFrame(scene, solver, row, i);
    matches.assign(solver.n, std::vector<FlexMatch>(frameCount));
}

bool SolverCurve::SetUpFrame(FlexAccess& scene, const FlexSolver& solver, int row, int i) {
    const Scene* tree = scene.GetScene();
    ObjectAccess& objects = scene.FlexObjects();
    const int F = firstFrame + i;
    double fov = 0;
    const bool fovKnown = objects.GetObjFOV(camera, F, fov) != 0;
    if (fovKnown) focal[i] = 1 / std::tan(fov / 2);
    Transform cameraPose, objectPose;
    const bool cameraKeyed = objects.GetObjTrans(camera, F, cameraPose, nullptr) != 0;
    // A curve attached to no object needs no object pose, so this condition then holds by itself.
    const bool objectKeyed = !attached || objects.GetObjTrans(object, F, objectPose, nullptr) != 0;
    char skipped = 0;
    ReadElement(tree, kShotRoot, shot, kShotSkipped, F, &skipped, 1);
    // A refused frame keeps its default pose, projection and samples, so usable must be checked
    // before they are read.
    if (!fovKnown || !cameraKeyed || !objectKeyed || skipped || !CurveOn(tree, row, F)) return false;

    const double f = focal[i];
    ScaleTranslation(cameraPose, solver.inverseScale);
    // Takes a camera-space point to (f·x, -f·aspect·y, -z), to be divided by the third coordinate.
    // With f = 2 and aspect = 1.5, (1, 1, -4) becomes (2, -3, 4), the image position (0.5, -0.75).
    const Transform L = {{{f, 0, 0}, {0, -f * aspect, 0}, {0, 0, -1}}, {0, 0, 0}};
    projections[i] = cameraPose.Inv() * L;
    if (attached) {
        // Both poses get the same scale before they are combined, so their translations share one
        // unit.
        ScaleTranslation(objectPose, solver.inverseScale);
        // The left factor acts first: the camera pose becomes relative to the object, and the
        // projection takes object-space points through the world into the image.
        cameraPose = cameraPose * objectPose.Inv();
        projections[i] = objectPose * projections[i];
    }
    cameraPoses[i] = cameraPose;

    SolverLensModel model;
    objects.GetObjLensModel(camera, F, model);
    const SolverLensEngine lens(model, aspect);
    Flex2DSpline curve;
    if (!ReadControlPoints(tree, row, F, curve)) return false;
    // The spline is built once its points are complete and before SampleCurve evaluates it.
    curve.Build();
    samples[i] = SampleCurve(curve, lens, model.IsDistorted() != 0, f, inverseAspect, width);
    return samples[i] != nullptr;
}
