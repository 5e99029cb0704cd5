/*
 * Builds a two-camera scene with a known rig, optionally with a moving object seen by both eyes,
 * and measures a solve of it against the truth. WriteStereoScene sets up cameras and rig, makes
 * the truth, projects each point set into both eyes and saves. The error functions load the solved
 * scene and use the alignment found for the left camera, so a mistake in the rig or the object is
 * not hidden by a fit of its own. They find trackers and objects by index, which ties them to the
 * order in which the scene is created.
 */
#include "StereoSceneBuilder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/LeafPhase.h"
#include "ProjectPoint.h"
#include "SceneFiles.h"

namespace {

constexpr int kObjectRoot = 3;
constexpr int kShotRoot = 1;
constexpr int kTrackerRoot = 2;
constexpr int kLensModeField = 11;
constexpr int kCalcDistortField = 13;
constexpr int kSolveModeField = 15;
constexpr int kStereoEyeField = 69;
constexpr int kDominanceField = 83;
constexpr int kChanModeField = 84;
constexpr int kTrackerLinkField = 24;
constexpr int kZeroWeightedField = 36;
constexpr int kStereoPartnerField = 51;
constexpr double kTruthFov = 0.87266462599716477;  // 50 degrees

void SetInt(QvoI& app, int v, int root, int entity, int field) {
    app.Set(DT_INT, &v, 4, root, entity, field);
}

// Rotations for column vectors: TurnZ by 90 degrees takes +x to +y, and TurnY by 90 degrees takes
// +x to -z.
Rot3 TurnY(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
Rot3 TurnZ(double a) { return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
Vector Plus(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double Distance(const Vector& a, const Vector& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The left eye dollies past points ahead of it (the camera looks along +Y at zero angles); the right
// eye rides the rig. The object turns about the vertical in the middle of the points.
void MakeTruth(const StereoSceneSpec& spec, std::mt19937& gen, StereoSceneTruth& truth) {
    std::uniform_real_distribution<double> u(-1, 1);
    SolveSceneTruth& left = truth.left;
    // One fixed turn for the whole shot, applied after the left eye's rotation, so the vergence
    // does not change from frame to frame.
    const Rot3 toRight = Transposed(TurnY(spec.vergence));
    for (int f = 0; f < spec.frames; ++f) {
        // Runs from 0 to 1 over the shot, which must have at least two frames because frames - 1
        // divides.
        const double t = f / (spec.frames - 1.0);
        const Vector pos{2 * t - 1, 0.3 * std::sin(3 * t), 0.2 * t};
        Rot3 r;
        RfromTPR(r, {0.04 * std::sin(2 * t), 0.15 * (t - 0.5), 0.02}, kKindCamera);
        left.pos.push_back(pos);
        left.rot.push_back(r);
        // The rotation takes world to camera, so its transpose takes the camera's sideways offset
        // out to the world. The right eye thus stays at the interocular distance along the left
        // eye's own x axis however the camera turns.
        truth.rightPos.push_back(Plus(pos, Transposed(r) * Vector{spec.interocular, 0, 0}));
        truth.rightRot.push_back(toRight * r);
        if (spec.movingObject) {
            // The object slides 0.6 units sideways and turns 0.7 radians, about 40 degrees, during
            // the shot.
            truth.objectPos.push_back({0.6 * t - 0.3, 5, 0.1});
            truth.objectRot.push_back(TurnZ(0.7 * t));
        }
    }
    for (int i = 0; i < spec.trackers; ++i)
        left.points.push_back({2.2 * u(gen), 7 + 2 * u(gen), 1.2 * u(gen)});
    // Object points are in the object's own frame, around its origin; the pose of each frame puts
    // them into the world.
    for (int i = 0; i < spec.objectTrackers && spec.movingObject; ++i)
        truth.objectPoints.push_back({1.0 * u(gen), 1.0 * u(gen), 1.0 * u(gen)});
    const Vector centre = left.pos[spec.frames / 2];
    for (const Vector& p : left.points) left.size = std::max(left.size, Distance(p, centre));
    left.fov = kTruthFov;
}

// Both eyes' trackers of a set of world points (per frame): the left ones first, then the right ones
// linked to them, each eye's only where it projects into its image.
struct TrackerSet {
    // The camera or object that owns each eye's trackers.
    Pint left, right;
    int count;
    // World position of point i at frame f; both eyes project this same position, which makes the
    // pair consistent.
    std::function<Vector(int i, int f)> world;
};

void WriteHistories(const StereoSceneSpec& spec, QvoI& app, const StereoSceneTruth& truth,
                    const std::vector<TrackerSet>& sets, std::mt19937& gen) {
    std::vector<TkInt> first[2];
    for (const TrackerSet& set : sets)
        for (int eye = 0; eye < 2; ++eye) {
            // The count before creating is the index of the next tracker. With 80 points and 12
            // object points the sets start at 0 for left, 80 for right, 160 for object left and
            // 172 for object right. ObjectErrors and the zero-weighted loop depend on this layout.
            first[eye].push_back(static_cast<TkInt>(app.GetCount(kTrackerRoot)));
            for (int i = 0; i < set.count; ++i) app.NewTracker(eye == 0 ? set.left : set.right);
        }
    // Each right tracker stores the index of its left partner; the left ones are given no link
    // here.
    for (size_t s = 0; s < sets.size(); ++s)
        for (int i = 0; i < sets[s].count; ++i)
            SetInt(app, first[0][s] + i, kTrackerRoot, first[1][s] + i, kTrackerLinkField);
    LeafPhase reader(&app);
    int volatile stop = 0;
    Crank run(&reader, &stop);
    for (int eye = 0; eye < 2; ++eye) {
        // Each eye's camera gets the true lens and path before its projecting lens is built, so
        // the histories hold the true rig rather than the scene's empty paths.
        LensTrace& lens = *run.objects[eye]->lens;
        lens.focalScale = 1 / std::tan(truth.left.fov / 2);
        std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
        ObjTrace& cam = *run.objects[eye];
        for (int f = 0; f < spec.frames; ++f) {
            cam.pos[f] = eye == 0 ? truth.left.pos[f] : truth.rightPos[f];
            cam.rot[f] = eye == 0 ? truth.left.rot[f] : truth.rightRot[f];
        }
        lens.MakePartiaLens();
    }
    std::normal_distribution<double> noise(0, 1);
    const LensTrace& lens = *run.lenses[0];
    // A pixel is 2 / width across the -1 to 1 image; the aspect turns that into the vertical step,
    // 2 / 1080 for a 1920x1080 image.
    const double xPerPixel = 2.0 / lens.imgW, yPerPixel = xPerPixel * lens.aspect;
    for (size_t s = 0; s < sets.size(); ++s)
        for (int i = 0; i < sets[s].count; ++i)
            for (int f = 0; f < spec.frames; ++f)
                for (int eye = 0; eye < 2; ++eye) {
                    QvPoint h = ProjectPoint(run, f, sets[s].world(i, f), eye);
                    // Judged for each eye on its own, so a point may have a history in one eye on
                    // a frame where the other has none. Noise is drawn after the test.
                    if (std::fabs(h.x) > 0.98 || std::fabs(h.y) > 0.98) continue;
                    h = {h.x + spec.noisePx * xPerPixel * noise(gen),
                         h.y + spec.noisePx * yPerPixel * noise(gen)};
                    app.SetTrackerEnable(first[eye][s] + i, f, 1);
                    app.SetTrackerHistory(first[eye][s] + i, f, 7, h, 1, 0);
                }
    for (auto& l : run.lenses) l->partiaLens.reset();
}

void WriteRig(const StereoSceneSpec& spec, QvoI& app) {
    SetInt(app, 1, kShotRoot, 0, kStereoEyeField);
    SetInt(app, 2, kShotRoot, 1, kStereoEyeField);
    SetInt(app, spec.dominance, kShotRoot, 0, kDominanceField);
    // The six channel modes occupy consecutive fields starting at kChanModeField, in the order of
    // the spec's array.
    for (int c = 0; c < 6; ++c) SetInt(app, spec.chanMode[c], kShotRoot, 0, kChanModeField + c);
    // The distance is written just for mode 1 of the first channel; in other modes the spec's
    // keyedDistance has no effect.
    if (spec.chanMode[0] == 1) app.SetShotStereoChanFixedValue(0, 0, spec.keyedDistance);
}

}  // namespace

bool WriteStereoScene(const StereoSceneSpec& spec, const std::string& path, StereoSceneTruth& truth) {
    QvoI app{1, nullptr};
    app.NewScene();
    const Pint right = app.NewCamera();
    for (const Pint cam : {Pint(0), right}) {
        const int shot = app.GetI(kObjectRoot, cam, objf::kShot);
        // Each camera has a shot of its own, so the frame range and count are repeated for both.
        SetInt(app, 0, kShotRoot, shot, 2);
        SetInt(app, spec.frames - 1, kShotRoot, shot, 3);
        SetInt(app, spec.frames, kShotRoot, shot, 68);
        SetInt(app, kLensKnown, kObjectRoot, cam, kLensModeField);
        SetInt(app, 0, kObjectRoot, cam, kCalcDistortField);
        SetInt(app, kSolveStereo, kObjectRoot, cam, kSolveModeField);
    }
    WriteRig(spec, app);
    std::mt19937 gen(spec.seed);
    MakeTruth(spec, gen, truth);
    // Has to follow MakeTruth, which sets the field of view; both eyes get the same one on every
    // frame.
    for (int f = 0; f < spec.frames; ++f)
        for (const Pint cam : {Pint(0), right}) {
            const FovKey key{truth.left.fov, 2, 1};
            app.Set(DT_FOVKEY, &key, sizeof key, kObjectRoot, cam, objf::kSeedFov, f);
        }
    // The points stand still, so the frame is ignored. The lambda refers to truth, which must
    // therefore be filled in and outlive the sets.
    std::vector<TrackerSet> sets{{0, right, spec.trackers, [&](int i, int) { return truth.left.points[i]; }}};
    if (spec.movingObject) {
        Pint objects[2];
        for (int eye = 0; eye < 2; ++eye) {
            const Pint cam = eye == 0 ? 0 : right;
            // Left object first, then right. With the two cameras at 0 and 1 they become objects 2
            // and 3, the indices that ObjectErrors reads.
            objects[eye] = app.NewObj(1);
            SetInt(app, app.GetI(kObjectRoot, cam, objf::kShot), kObjectRoot, objects[eye], objf::kShot);
            SetInt(app, cam, kObjectRoot, objects[eye], objf::kCamera);
            SetInt(app, kSolveStereo, kObjectRoot, objects[eye], kSolveModeField);
        }
        // A second loop, because each object names the other and both have to exist first.
        for (int eye = 0; eye < 2; ++eye)
            SetInt(app, objects[1 - eye], kObjectRoot, objects[eye], kStereoPartnerField);
        // Turns the point about the object's origin, then moves it to the object's place, the same
        // formula by which ObjectErrors finds the expected position.
        sets.push_back({objects[0], objects[1], spec.objectTrackers, [&](int i, int f) {
                            return Plus(truth.objectRot[f] * truth.objectPoints[i], truth.objectPos[f]);
                        }});
    }
    WriteHistories(spec, app, truth, sets, gen);
    // Done after WriteHistories, which creates the trackers and sets the usual links that this
    // replaces. The right partner of point 5 in an 80-point scene is tracker 85.
    for (const StereoZeroWeighted& z : spec.zeroWeighted) {
        const TkInt t[2] = {z.point, z.point + spec.trackers};
        for (int eye = 0; eye < 2; ++eye) {
            // In eyes, bit 1 means the left tracker and bit 2 the right one.
            if (z.eyes & (1 << eye)) SetInt(app, 1, kTrackerRoot, t[eye], kZeroWeightedField);
            // In links the bits are the other way round: bit 2 links left to right and bit 1 right
            // to left. A value of 1 therefore keeps the usual link, 3 links both ways, and 0
            // clears both to -1.
            SetInt(app, z.links & (2 >> eye) ? t[1 - eye] : -1, kTrackerRoot, t[eye], kTrackerLinkField);
        }
    }
    return scenefiles::SaveTree(*app.root, path);
}

void RightEyeErrors(const std::string& path, const StereoSceneTruth& truth, const SolveResult& left,
                    double& position, double& angleDeg) {
    position = angleDeg = 0;
    QvoI app{1, nullptr};
    if (app.Load(path.c_str()) != 0) return;
    LeafPhase reader(&app);
    // Reuses the left eye's alignment, so a wrong interocular distance or vergence shows up as an
    // error here.
    const Rot3 qt = Transposed(left.rotation);
    for (size_t f = 0; f < truth.rightPos.size(); ++f) {
        HexKey key{};
        // A single frame without a solved right camera makes both errors infinite, which no limit
        // can accept, instead of being skipped.
        if (reader.GetObjHex(1, static_cast<int>(f), key, 0) != 2) {
            position = angleDeg = INFINITY;
            return;
        }
        Rot3 r;
        RfromTPR(r, {key.tilt, key.pan, key.roll}, kKindCamera);
        const Vector want = left.TruthToSolved(truth.rightPos[f]);
        position = std::max(position,
                            Distance(want, {key.x, key.y, key.z}) / std::fabs(left.scale) / truth.left.size);
        // The remaining turn between solved and expected rotation; its trace is 1 + 2 cos(angle),
        // clamped because rounding may carry the cosine past 1.
        const Rot3 m = r * Transposed(truth.rightRot[f] * qt);
        const double c = std::clamp((m.m[0][0] + m.m[1][1] + m.m[2][2] - 1) / 2, -1.0, 1.0);
        angleDeg = std::max(angleDeg, std::acos(c) * 180 / M_PI);
    }
}

namespace {

constexpr Pint kLeftObject = 2, kRightObject = 3;

Vector Applied(const Transform& x, const Vector& p) {
    const Vector r = MapNoTrans(p, x);
    return {r.x + x.t[0], r.y + x.t[1], r.z + x.t[2]};
}

double TurnDeg(const Transform& a, const Transform& b) {
    double trace = 0;
    // The sum of products of matching elements equals the trace of a * bᵀ, which gives the angle
    // between the two rotations without multiplying them out.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) trace += a.r[i][j] * b.r[i][j];
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
}

}  // namespace

StereoObjectErrors ObjectErrors(const std::string& path, const StereoSceneSpec& spec,
                                const StereoSceneTruth& truth, const SolveResult& left) {
    StereoObjectErrors e;
    QvoI app{1, nullptr};
    if (app.Load(path.c_str()) != 0) return e;
    LeafPhase reader(&app);
    // Skips the left and right trackers of the still points; what follows are the left eye's
    // object trackers.
    const TkInt firstTracker = 2 * spec.trackers;
    std::vector<Vector> local;
    for (int i = 0; i < spec.objectTrackers; ++i) {
        // Unless every one of these trackers is solved, the struct's default values are returned
        // and no error is measured.
        if (!reader.GetTrackerIsSolved(firstTracker + i)) return e;
        local.push_back(reader.GetTrackerSolvePos(firstTracker + i));
    }
    // Zeroed only now, as the starting point for the maxima below; the earlier returns hand back
    // the defaults.
    e = {0, 0, 0};
    // True size times scale gives the scene's size in the solve's units, so the distances below
    // become fractions of it.
    const double size = std::fabs(left.scale) * truth.left.size;
    for (int f = 0; f < spec.frames; ++f) {
        Transform x[2];
        int val[2] = {};
        for (int k = 0; k < 2; ++k)
            app.GetObjSolveTrans(k == 0 ? kLeftObject : kRightObject, f, x[k], &val[k]);
        // One frame without a solved pose for either object discards what was gathered so far and
        // returns the defaults.
        if (val[0] != 2 || val[1] != 2) return {};
        for (int i = 0; i < spec.objectTrackers; ++i) {
            const Vector want =
                left.TruthToSolved(Plus(truth.objectRot[f] * truth.objectPoints[i], truth.objectPos[f]));
            // The solved point is carried through the left object's pose of this frame, so a fault
            // in either the point or the pose counts.
            e.pointPosition = std::max(e.pointPosition, Distance(Applied(x[0], local[i]), want) / size);
        }
        // Both eyes see one physical object, so its two solved poses should coincide; the gaps are
        // compared directly with each other, without the truth.
        e.gapPosition =
            std::max(e.gapPosition,
                     Distance({x[0].t[0], x[0].t[1], x[0].t[2]}, {x[1].t[0], x[1].t[1], x[1].t[2]}) / size);
        e.gapAngleDeg = std::max(e.gapAngleDeg, TurnDeg(x[0], x[1]));
    }
    return e;
}
