/*
 * Builds a synthetic camera scene with a known answer and, after a solve, measures how far the
 * solved camera is from it. WriteSolveScene makes the path and points, turns them into tracker
 * histories through the solver's own lens code, adds the start that the solve mode needs and saves
 * the scene. One random generator runs through these steps in that order, so an extra draw in one
 * shifts the values in those after it. ReadSolveResult loads the scene back, fits the similarity
 * between the two worlds and reports the errors that remain.
 */
#include "SolveSceneBuilder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/jacobians/VRRay.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "ProjectPoint.h"
#include "SceneFiles.h"

namespace {

constexpr int kObjectRoot = 3;
constexpr int kLensModeField = 11;
constexpr int kDistortField = 12;
constexpr int kCalcDistortField = 13;
constexpr int kSolveModeField = 15;
constexpr int kShotFlags360Field = 118;
constexpr int kSeedFovField = 10;
// Which set of camera keys a call means: 1 is the seed path that WriteStart fills for Seed Path, 0
// the solved path that Refine starts from and ReadSolveResult reads back.
constexpr int kSeedKey = 1;
constexpr int kSolvedKey = 0;
constexpr int kKeyFound = 2;
constexpr double kTruthFov = 0.87266462599716477;  // 50 degrees
constexpr double kTruthK = 0.03;
constexpr double kFloorHeight = 3;
constexpr double kFloorTilt = -0.3;  // radians, looking down at the floor

// The byte count has to match the type tag, 4 for an int and 8 for a double; v is a by-value copy,
// so its address can be handed over.
void SetInt(QvoI& app, int v, int root, int entity, int field) { app.Set(DT_INT, &v, 4, root, entity, field); }
void SetDouble(QvoI& app, double v, int root, int entity, int field) {
    app.Set(DT_DBL, &v, 8, root, entity, field);
}

double Distance(const Vector& a, const Vector& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The camera looks along +Y at zero angles (camera convention of the solver's poses).
void MakeTruth(const SolveSceneSpec& spec, std::mt19937& gen, SolveSceneTruth& truth, std::vector<Vector>& angles) {
    // Appends to truth and angles, so both must come in empty. The path is a plain function of the
    // frame; gen is used for the points alone.
    std::uniform_real_distribution<double> u(-1, 1);
    for (int f = 0; f < spec.frames; ++f) {
        // Runs from 0 on the first frame to 1 on the last; a one-frame shot stays at 0 instead of
        // dividing by zero.
        const double t = spec.frames > 1 ? f / (spec.frames - 1.0) : 0;
        Vector a{0.04 * std::sin(2 * t), 0.15 * (t - 0.5), 0.02};
        Vector pos{2 * t - 1, 0.3 * std::sin(3 * t), 0.2 * t};
        if (spec.tripod) {
            a = {0.05 * std::sin(2 * t), 0.6 * (t - 0.5), 0.01};
            pos = {0, 0, 0};
        } else if (spec.floor) {
            a = {kFloorTilt + 0.03 * std::sin(2 * t), 0.1 * (t - 0.5), 0.01};
            pos = {0.2 * (t - 0.5), 3 * t, kFloorHeight + 0.1 * std::sin(3 * t)};
        }
        truth.pos.push_back(pos);
        angles.push_back(a);
        Rot3 r;
        RfromTPR(r, a, kKindCamera);
        truth.rot.push_back(r);
    }
    for (int i = 0; i < spec.trackers; ++i) {
        // Copies the first point without drawing, so every tracker of a one-point scene shares
        // exactly the same position.
        if (spec.onePoint && i > 0) {
            truth.points.push_back(truth.points.front());
        } else if (spec.tripod) {
            // Points lie 20 to 40 units out, within 0.75 radians either side of the +Y view and
            // 0.3 above or below it, for a camera that stays at the origin.
            const double azimuth = 0.75 * u(gen), elevation = 0.3 * u(gen), range = 30 + 10 * u(gen);
            truth.points.push_back({range * std::sin(azimuth) * std::cos(elevation),
                                    range * std::cos(azimuth) * std::cos(elevation), range * std::sin(elevation)});
        } else if (spec.floor) {
            truth.points.push_back({5 * u(gen), 9 + 6 * u(gen), 0});
        } else if (spec.vr360) {
            // A direction uniform on the sphere at a distance of 4 to 8 from the origin.
            const double z = u(gen), azimuth = M_PI * u(gen), range = 6 + 2 * u(gen);
            // With z uniform in -1 to 1 and a uniform azimuth, the direction has equal density
            // over the sphere; across is the radius of the circle at that height, for example 0.8
            // at z = 0.6.
            const double across = std::sqrt(1 - z * z);
            truth.points.push_back(
                {range * across * std::cos(azimuth), range * across * std::sin(azimuth), range * z});
        } else {
            truth.points.push_back({2.2 * u(gen), 7 + 2 * u(gen), 1.2 * u(gen)});
        }
    }
    // Replaces points after all of them were drawn, so placing some leaves the other points and
    // the generator's state as they would be without it. Places beyond the tracker count are
    // ignored.
    for (size_t i = 0; i < spec.placedPoints.size() && i < truth.points.size(); ++i)
        truth.points[i] = spec.placedPoints[i];
    const Vector centre = truth.pos[spec.frames / 2];
    // Measured after the replacement, so placed points count towards the size that position errors
    // are later divided by.
    for (const Vector& p : truth.points) truth.size = std::max(truth.size, Distance(p, centre));
    truth.fov = kTruthFov;
    truth.k = kTruthK;
}

// The equirectangular position at which camera cam sees point x at frame f, with Gaussian noise of sigma
// radians on both axes across the ray.
QvPoint DirectionSeen(const ObjTrace& cam, int f, const Vector& x, double sigma, std::mt19937& gen) {
    std::normal_distribution<double> noise(0, 1);
    const Vector q = PredictedVRRay(cam, x, false, f);
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Both coordinates run from -1 to 1 over the full sphere. A ray along -z lands at 0, 0, and
    // one along +x at atan2(1, 0) / pi = 0.5 horizontally. The asin needs a unit vector, hence the
    // division by n.
    const VRObservedRay exact = ObservedVRRay(std::atan2(q.x, -q.z) / M_PI, std::asin(-q.y / n) / (M_PI / 2));
    const double a = sigma * noise(gen), b = sigma * noise(gen);
    const Vector seen{q.x / n + a * exact.T1.x + b * exact.T2.x, q.y / n + a * exact.T1.y + b * exact.T2.y,
                      q.z / n + a * exact.T1.z + b * exact.T2.z};
    // The noise has changed the vector's length, so the vertical angle comes from atan2 against
    // the horizontal length, which depends on ratios alone and needs no renormalising.
    return {std::atan2(seen.x, -seen.z) / M_PI,
            std::atan2(-seen.y, std::sqrt(seen.x * seen.x + seen.z * seen.z)) / (M_PI / 2)};
}

// 2-D histories through the solver's lens model: each tracker lives over a window of the shot, every
// fifth one with a hole in the middle, and only where it projects into the image.
void WriteHistories(const SolveSceneSpec& spec, std::mt19937& gen, QvoI& app, const SolveSceneTruth& truth) {
    // The trackers are made before the Crank is built on the scene, and the histories go into them
    // by index further down.
    for (int i = 0; i < spec.trackers; ++i) app.NewTracker(0);
    LeafPhase reader(&app);
    int volatile stop = 0;
    Crank run(&reader, &stop);
    LensTrace& lens = *run.lenses[0];
    ObjTrace& cam = *run.objects[0];
    // Puts the true lens and path into the solver's own structures so that ProjectPoint images the
    // points as the solver would. For 50 degrees the scale is 1 / tan(25 degrees), about 2.14,
    // with a per-frame factor of 1.
    lens.focalScale = 1 / std::tan(truth.fov / 2);
    std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
    lens.model.k = truth.k;
    for (int f = 0; f < spec.frames; ++f) {
        cam.pos[f] = truth.pos[f];
        cam.rot[f] = truth.rot[f];
    }
    // Comes after the focal length and the distortion are set, so that the lens used for
    // projecting is built from the true values.
    lens.MakePartiaLens();
    std::uniform_int_distribution<int> startDraw(0, spec.frames / 2);
    std::normal_distribution<double> noise(0, 1);
    // The image spans -1 to 1, so a pixel is 2 / width: about 0.00104 at 1920. Without a size in
    // the spec the width comes from the lens.
    const double xPerPixel = 2.0 / (spec.width > 0 ? spec.width : lens.imgW);
    const double yPerPixel = xPerPixel * lens.aspect;
    for (int i = 0; i < spec.trackers; ++i) {
        // Every third tracker starts on frame 0 and the next one in each three runs to the last
        // frame. In a 120-frame shot tracker 0 covers 0 to 60, while tracker 2 starts at a drawn
        // frame up to 60 and ends 62 frames later or at 119, whichever is first.
        const int first = i % 3 == 0 ? 0 : startDraw(gen);
        const int last = i % 3 == 1 ? spec.frames - 1 : std::min(spec.frames - 1, first + spec.frames / 2 + i % 17);
        const int mid = (first + last) / 2;
        for (int f = first; f <= last; ++f) {
            // Leaves out the seven frames from mid - 3 to mid + 3.
            if (i % 5 == 4 && std::abs(f - mid) < 4) continue;
            QvPoint h;
            if (spec.vr360) {
                // The image width covers a full turn here, so a pixel is 2 pi / width radians,
                // which is pi times xPerPixel.
                h = DirectionSeen(cam, f, truth.points[i], spec.noisePx * M_PI * xPerPixel, gen);
            } else {
                h = ProjectPoint(run, f, truth.points[i]);
                // Tests the exact projection before noise is added, so whether a frame is kept
                // does not depend on the noise; a skipped frame draws none.
                if (std::fabs(h.x) > 0.98 || std::fabs(h.y) > 0.98) continue;
                h = {h.x + spec.noisePx * xPerPixel * noise(gen), h.y + spec.noisePx * yPerPixel * noise(gen)};
            }
            app.SetTrackerEnable(i, f, 1);
            app.SetTrackerHistory(i, f, 7, h, 1, 0);
        }
    }
    lens.partiaLens.reset();
}

void SetSeedFov(QvoI& app, int frame, double fov) {
    const FovKey key{fov, kKeyFound, 1};
    app.Set(DT_FOVKEY, &key, sizeof key, kObjectRoot, 0, kSeedFovField, frame);
}

HexKey Key(const Vector& pos, const Vector& angles) {
    return {pos.x, pos.y, pos.z, angles.x, angles.y, angles.z, kKeyFound, 0};
}

Vector Jittered(const Vector& v, double amount, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-amount, amount);
    return {v.x + u(gen), v.y + u(gen), v.z + u(gen)};
}

void WriteStart(const SolveSceneSpec& spec, std::mt19937& gen, QvoI& app, const SolveSceneTruth& truth,
                const std::vector<Vector>& angles) {
    PassThruPhase writer(&app);
    if (spec.mode == kSolveRefine) {
        for (int f = 0; f < spec.frames; ++f) {
            // Refine needs a complete solved scene: camera path, field of view and tracker
            // positions, each somewhat off. The 50-degree view is written as 51.5.
            writer.SetObjHex(0, f, Key(Jittered(truth.pos[f], 0.02, gen), Jittered(angles[f], 0.004, gen)), kSolvedKey);
            writer.SetObjSolveFOV(0, f, truth.fov * 1.03, kKeyFound);
        }
        for (int i = 0; i < spec.trackers; ++i) writer.SetTrackerSolvePos(i, Jittered(truth.points[i], 0.03, gen), 1);
    }
    if (spec.mode == kSolveSeedPath) {
        // Only the camera gets a start in this mode; the trackers are left without solved
        // positions.
        for (int f = 0; f < spec.frames; ++f) {
            HexKey key = Key(Jittered(truth.pos[f], 0.01, gen), Jittered(angles[f], 0.002, gen));
            app.SetObjHex(0, f, key, kSeedKey);
            SetSeedFov(app, f, truth.fov * 1.02);
        }
    }
    // Runs last, so in a Seed Path scene with a known lens the exact value is written after the
    // one that is 2% too wide.
    if (spec.knownFov)
        for (int f = 0; f < spec.frames; ++f) SetSeedFov(app, f, truth.fov);
}

}  // namespace

bool WriteSolveScene(const SolveSceneSpec& spec, const std::string& path, SolveSceneTruth& truth) {
    QvoI app{1, nullptr};
    app.NewScene();
    SetInt(app, 0, 1, 0, 2);
    SetInt(app, spec.frames - 1, 1, 0, 3);
    SetInt(app, spec.frames, 1, 0, shotf::kImageCount);
    if (spec.width > 0) {
        SetInt(app, spec.width, 1, 0, shotf::kWidth);
        SetInt(app, spec.height, 1, 0, shotf::kHeight);
        for (const int field : {1, 34, 35}) SetDouble(app, static_cast<double>(spec.width) / spec.height, 1, 0, field);
        // Names a file in a "missing" folder beside the scene: /a/b.x gives
        // /a/missing/plate.0000.png. With no slash in path, find_last_of returns npos, npos + 1
        // wraps to 0 and the name stays relative.
        const std::string missing = path.substr(0, path.find_last_of('/') + 1) + "missing/plate.0000.png";
        app.Set(DT_STR, missing.c_str(), static_cast<int>(missing.size() + 1), 1, 0, shotf::kFileName);
    }
    if (spec.vr360) SetInt(app, 1, 1, 0, kShotFlags360Field);
    SetInt(app, spec.knownFov ? kLensKnown : kLensFixed, kObjectRoot, 0, kLensModeField);
    SetInt(app, spec.solveK ? 1 : 0, kObjectRoot, 0, kCalcDistortField);
    std::mt19937 gen(spec.seed);
    std::vector<Vector> angles;
    MakeTruth(spec, gen, truth, angles);
    WriteHistories(spec, gen, app, truth);
    // A solve that looks for the coefficient starts from 0 although the histories were made with
    // 0.03; otherwise the scene carries the true value.
    SetDouble(app, spec.solveK ? 0 : truth.k, kObjectRoot, 0, kDistortField);
    SetInt(app, spec.mode, kObjectRoot, 0, kSolveModeField);
    WriteStart(spec, gen, app, truth, angles);
    return scenefiles::SaveTree(*app.root, path);
}

namespace {

// Qᵀ from the orientations (each solved rotation is the true one times Qᵀ), orthonormalised.
Rot3 AlignmentTranspose(const std::vector<Rot3>& truthRot, const std::vector<Rot3>& solvedRot) {
    Rot3 sum{};
    for (size_t f = 0; f < truthRot.size(); ++f) {
        // If solved = truth * Qᵀ, then truthᵀ * solved is Qᵀ on every frame, so the sum averages
        // out the frames' separate errors.
        const Rot3 m = Transposed(truthRot[f]) * solvedRot[f];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sum.m[r][c] += m.m[r][c];
    }
    Vector cols[3];
    for (int c = 0; c < 3; ++c) cols[c] = {sum.m[0][c], sum.m[1][c], sum.m[2][c]};
    auto dot = [](const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto normalised = [&](Vector v) {
        const double n = std::sqrt(dot(v, v));
        return Vector{v.x / n, v.y / n, v.z / n};
    };
    // A sum of rotations is not itself a rotation. The first column keeps its direction, the
    // second loses its part along the first, and the third is their cross product, which also
    // rules out a mirrored result.
    cols[0] = normalised(cols[0]);
    const double d = dot(cols[1], cols[0]);
    cols[1] = normalised({cols[1].x - d * cols[0].x, cols[1].y - d * cols[0].y, cols[1].z - d * cols[0].z});
    cols[2] = {cols[0].y * cols[1].z - cols[0].z * cols[1].y, cols[0].z * cols[1].x - cols[0].x * cols[1].z,
               cols[0].x * cols[1].y - cols[0].y * cols[1].x};
    Rot3 out{};
    for (int c = 0; c < 3; ++c) {
        out.m[0][c] = cols[c].x;
        out.m[1][c] = cols[c].y;
        out.m[2][c] = cols[c].z;
    }
    return out;
}

double AngleDeg(const Rot3& a, const Rot3& b) {
    const Rot3 m = a * Transposed(b);
    // The trace of a rotation is 1 + 2 cos(angle): 3 gives 0 degrees, 1 gives 90. Rounding can
    // push the cosine just past 1, where acos would return NaN, hence the clamp.
    const double c = std::clamp((m.m[0][0] + m.m[1][1] + m.m[2][2] - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180 / M_PI;
}

Vector Mean(const std::vector<Vector>& v) {
    Vector m{0, 0, 0};
    for (const Vector& p : v) m = {m.x + p.x / v.size(), m.y + p.y / v.size(), m.z + p.z / v.size()};
    return m;
}

}  // namespace

SolveResult ReadSolveResult(const std::string& path, const SolveSceneTruth& truth) {
    SolveResult result;
    QvoI app{1, nullptr};
    if (app.Load(path.c_str()) != 0) return result;
    result.loaded = true;
    LeafPhase reader(&app);
    std::vector<Vector> truthPos, solvedPos;
    std::vector<Rot3> truthRot, solvedRot;
    for (size_t f = 0; f < truth.pos.size(); ++f) {
        HexKey key{};
        // An unsolved frame is left out of all four lists, which keeps truth and solve paired by
        // index.
        if (reader.GetObjHex(0, static_cast<int>(f), key, kSolvedKey) != kKeyFound) continue;
        truthPos.push_back(truth.pos[f]);
        truthRot.push_back(truth.rot[f]);
        solvedPos.push_back({key.x, key.y, key.z});
        Rot3 r;
        RfromTPR(r, {key.tilt, key.pan, key.roll}, kKindCamera);
        solvedRot.push_back(r);
    }
    result.solvedFrames = static_cast<int>(solvedPos.size());
    result.hpixError = reader.GetSolverSceneError(0);
    reader.GetObjSolveFOV(0, 0, result.fov);
    result.k = reader.GetObjDistort(0);
    // The errors keep their initial 0 when no frame was solved, so check solvedFrames before
    // relying on them.
    if (solvedPos.empty()) return result;

    const Rot3 qt = AlignmentTranspose(truthRot, solvedRot);
    const Rot3 q = Transposed(qt);
    const Vector truthMean = Mean(truthPos), solvedMean = Mean(solvedPos);
    // Least-squares scale between the centred paths: ab / aa minimises the summed squares of b - s
    // * a. On a tripod shot the true path has no extent, aa is 0 and the scale falls back to 1.
    double ab = 0, aa = 0;
    std::vector<Vector> a(solvedPos.size());
    for (size_t f = 0; f < solvedPos.size(); ++f) {
        a[f] = q * Vector{truthPos[f].x - truthMean.x, truthPos[f].y - truthMean.y, truthPos[f].z - truthMean.z};
        const Vector b{solvedPos[f].x - solvedMean.x, solvedPos[f].y - solvedMean.y, solvedPos[f].z - solvedMean.z};
        ab += a[f].x * b.x + a[f].y * b.y + a[f].z * b.z;
        aa += a[f].x * a[f].x + a[f].y * a[f].y + a[f].z * a[f].z;
    }
    const double s = aa > 0 ? ab / aa : 1;
    result.rotation = q;
    result.scale = s;
    result.truthMean = truthMean;
    result.solvedMean = solvedMean;
    for (size_t f = 0; f < solvedPos.size(); ++f) {
        const Vector want{s * a[f].x + solvedMean.x, s * a[f].y + solvedMean.y, s * a[f].z + solvedMean.z};
        // Dividing by the scale brings the miss back to true units, and by the size makes it a
        // fraction: 0.2 at scale 2 in a scene of size 10 is 0.01.
        result.worstPosition = std::max(result.worstPosition, Distance(want, solvedPos[f]) / std::fabs(s) / truth.size);
        result.worstAngleDeg = std::max(result.worstAngleDeg, AngleDeg(solvedRot[f], truthRot[f] * qt));
    }
    return result;
}

Vector SolveResult::TruthToSolved(const Vector& p) const {
    // Same mapping as the one fitted in ReadSolveResult: centre on the true mean, rotate, scale,
    // then move to the solved mean.
    const Vector r = rotation * Vector{p.x - truthMean.x, p.y - truthMean.y, p.z - truthMean.z};
    return {scale * r.x + solvedMean.x, scale * r.y + solvedMean.y, scale * r.z + solvedMean.z};
}
