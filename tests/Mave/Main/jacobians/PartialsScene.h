/*
 * Builds a small random solve around one observation and computes that observation's measurement
 * rows on demand. The constructor writes the lens settings and trackers into a SolverScene,
 * constructs a Crank from it, then fills in the run's lens, camera and object in that order.
 * Measure makes the lens evaluator afresh and leaves the lens columns in the scratch, where
 * LensColumn and FrameLensColumn read them. Set-up and seed fix the random values, so a test can
 * change one state value and measure again in the same scene.
 */
#pragma once
// A solve set up by hand for the measurement partials: camera 0 and, when asked, a moving object on it,
// with their trackers, ten frames, one frame block per frame holding the camera's pose then the object's
// (then the field of view and the per-frame lens unknowns), random poses that move a little from frame
// to frame, points in front of the camera, and the lens unknowns laid out as the set-up says. Point
// columns in tracker order, the camera's first; the lens columns follow them, focal scale first.

#include <cmath>
#include <memory>
#include <random>

#include "Mave/Main/jacobians/MeasurementRows.h"
#include "Mave/Main/jacobians/PartialsEngine.h"
#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "tests/Mave/Main/jacobians/OwnBlocks.h"
#include "tests/Mave/Main/solver/SolverScene.h"

// The classic lens in one of its three evaluator forms, or an advanced type.
enum LensCase : int { kClassicNull = -3, kClassicQuad = -2, kClassicMaxi = -1 };

// The defaults give one tracker on a freely moving camera with the fullest classic lens. Some
// fields are narrowed later: angleForm has no effect for kKindObjInCam, and far takes effect only
// when the camera itself is measured.
struct PartialsSetup {
    // The sign decides: a positive value is used as the lens type itself, while the negative
    // LensCase values all give kLensClassic.
    int lens = kClassicMaxi;  // a LensCase or an advanced type 2-12
    int kind = kKindCamera;   // the measured object: the camera or a moving object of this kind
    bool angleForm = false;   // the measured object (and a world-locked object's camera) keeps angles
    bool rotationOnly = false;
    bool far = false;
    bool zoom = false;        // per-frame field of view, in the frame block
    bool perFrameTrack = false;  // advanced: coefficient 0 solved per frame
    bool perFrameAnamorphic = false;  // anamorphic types: the distance solved per frame
    bool rolling = false;
    bool focalRelative = false;
    int lockBits = 0;  // hard locks of the measured object (and the camera of a world-locked one)
    bool lockPositions = false, lockAngles = false, rollLocked = false;
    int pegged = 0;
    bool held = false;
    int wantConstraints = 1;
    int trackers = 1;  // per object
};

// Has neighbouring frames on both sides. The camera's points are placed relative to its pose at
// this frame.
constexpr int kMeasuredFrame = 4;

// Rotation by a radians. Taking the other two axes in cyclic order keeps the sense of rotation the
// same for each axis: axis 1 gives i = 2 and j = 0, so m[2][0] is −sin and m[0][2] is +sin.
inline Rot3 AxisRotation(int axis, double a) {
    Rot3 r = Rot3Identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.m[i][i] = r.m[j][j] = std::cos(a);
    r.m[i][j] = -std::sin(a);
    r.m[j][i] = std::sin(a);
    return r;
}

struct PartialsScene {
    explicit PartialsScene(const PartialsSetup& c, unsigned seed = 1) : setup(c), random(seed) {
        const int type = c.lens > 0 ? c.lens : kLensClassic;
        if (type != kLensClassic) {
            scene.SetI(3, 0, 138, type);
            scene.app.ResetObjAdvLensParms(0, 1);
            for (int n = 0; n < AdvLensCoefficientCount(type); ++n) {
                const int8_t mode = c.perFrameTrack && n == 0 ? kParmPerFrame : kParmFixed;
                scene.app.Set(DT_CHAR, &mode, 1, 3, 0, 139, n);
                KeyAccessor(1, &scene.app, 3, 0, 140 + n).DeleteKeys(0, 8, 0);
                scene.Keyed(3, 0, 140 + n, 0, AdvLensNeutralValue(type, n) + Uniform(-0.02, 0.02));
            }
            scene.SetI(3, 0, 269, c.perFrameAnamorphic ? kParmPerFrame : kParmFixed);
            KeyAccessor(1, &scene.app, 3, 0, 268).DeleteKeys(0, 8, 0);
            scene.Keyed(3, 0, 268, 0, 3.0);
        }
        for (int t = 0; t < c.trackers; ++t) scene.AddTracker(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        if (c.kind != kKindCamera) {
            const Pint o = scene.AddObject();
            for (int t = 0; t < c.trackers; ++t) scene.AddTracker(o, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        }
        // The run takes its lens, objects and trackers from the scene, so all of them have to be
        // in place by now. What follows edits the run directly.
        run = std::make_unique<Crank>(&scene.phase, &scene.stop);
        run->wantConstraints = c.wantConstraints;
        SetUpLens();
        SetUpCamera();
        // Has to come after SetUpCamera: the object's path is built from the camera's poses, and
        // its point columns continue where the camera's stopped.
        if (c.kind != kKindCamera) SetUpObject();
        SetUpLocks(Measured());
        if (c.kind == kKindObjInWorld) SetUpLocks(Camera());
        PtTrace& pt = Point();
        pt.pegLock = static_cast<uint8_t>(c.pegged);
        if (c.held) Measured().holdFrame.assign(Measured().nFrames, 1);
    }
    // The destructor body runs before the members are destroyed, so the blocks are released while
    // the run still exists.
    ~PartialsScene() { FreeOwnBlocks(*run); }

    // Each call advances the one shared generator, so adding, removing or reordering a draw
    // changes the values drawn after it.
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }

    LensTrace& Lens() { return *run->lenses[0]; }
    ObjTrace& Camera() { return *run->objects[0]; }
    ObjTrace& Measured() { return *run->objects[setup.kind == kKindCamera ? 0 : 1]; }
    int MeasuredIndex() const { return setup.kind == kKindCamera ? 0 : 1; }
    PtTrace& Point() { return *Measured().points[0]; }

    // The rows of the measured observation as the lens stands now (the classic evaluator and the engine
    // are made afresh).
    bool Measure(MeasurementRows& rows) {
        // The caller may have moved a lens value since the last call, so the evaluator and the
        // engine are not reused.
        LensTrace& L = Lens();
        if (L.advLensType == kLensClassic) L.MakePartiaLens();
        SetupEngine(engine, L, kMeasuredFrame);
        // Two rows, one per image coordinate, sized by the current column counts; the column
        // readers below use cols as their stride.
        scratch.work[PartialCache::kGlobalLens].Resize(2, L.lensColumnCount);
        scratch.work[PartialCache::kFrameLens].Resize(2, L.nPerFrameTracks);
        return MeasureObservation(*run, ResolveLens(L, &engine), MeasuredIndex(), kMeasuredFrame, 0, scratch, rows);
    }

    // Lens column c of the rows, as measured into the scratch.
    QvPoint LensColumn(int c) const {
        // Row by row storage: with 10 columns, column 3 is entries 3 and 13. c counts from the
        // first lens column, not from the start of the reduced system, and the values are those of
        // the last Measure.
        const Matrix& m = scratch.work[PartialCache::kGlobalLens];
        return {m.data[c], m.data[m.cols + c]};
    }
    QvPoint FrameLensColumn(int c) const {
        const Matrix& m = scratch.work[PartialCache::kFrameLens];
        return {m.data[c], m.data[m.cols + c]};
    }

    // The order of the members matters: run is built on pointers into scene, so it is declared
    // after it and destroyed before it.
    PartialsSetup setup;
    std::mt19937 random;
    SolverScene scene;
    std::unique_ptr<Crank> run;
    SolverLensEngine engine{SolverLensModelInitial(), 1};
    PartialCache scratch;
    int blockColumns = 0;  // columns of each frame block
    int pointColumns = 0;

  private:
    Rot3 RandomRotation() {
        return AxisRotation(2, Uniform(-0.3, 0.3)) * AxisRotation(0, Uniform(-0.3, 0.3)) *
               AxisRotation(1, Uniform(-0.3, 0.3));
    }

    // Applied to the same base rotation for each frame, so the frames scatter around it by up to
    // 0.02 radians per axis and do not drift away.
    Rot3 Wobble(const Rot3& r) {
        return AxisRotation(0, Uniform(-0.02, 0.02)) * AxisRotation(1, Uniform(-0.02, 0.02)) * r;
    }

    // Sets the rotations and the first pose column in the frame blocks; the positions are left to
    // the caller. The object's kind must be set beforehand, because RfromTPR takes it to turn
    // angles into a rotation.
    void Pose(ObjTrace& o, int column) {
        o.isSolved = 1;
        o.isPassive = 0;
        o.frameActive.assign(o.nFrames, 1);
        // A world-locked object shares its camera's world size.
        o.worldSize = o.objIndex == 0 || setup.kind == kKindObjInWorld ? 2.5 : 0.8;
        o.errScale = 0.9;
        for (int f = 0; f < o.nFrames; ++f) {
            o.frameBlock[f] = f;
            o.frameBlockCol[f] = column;
        }
        const bool angles = setup.angleForm && setup.kind != kKindObjInCam;
        // The base angles and the base rotation are both drawn whichever form is used, and each
        // form then takes two draws per frame. Switching angleForm therefore leaves the later
        // draws, such as the positions, unchanged.
        const Vector base{Uniform(-0.3, 0.3), Uniform(-0.3, 0.3), Uniform(-0.3, 0.3)};
        const Rot3 rotation = RandomRotation();
        for (int f = 0; f < o.nFrames; ++f) {
            if (angles) {
                if (o.angles.empty()) o.angles.assign(o.nFrames, Vector{0, 0, 0});
                o.angles[f] = {base.x + Uniform(-0.02, 0.02), base.y + Uniform(-0.02, 0.02), base.z};
                RfromTPR(o.rot[f], o.angles[f], o.kind);
            } else {
                o.rot[f] = Wobble(rotation);
            }
        }
    }

    void SetUpCamera() {
        ObjTrace& cam = Camera();
        // A camera that carries a measured object keeps all six pose columns; rotationOnly then
        // applies to the object alone.
        cam.isTripod = setup.kind == kKindCamera && setup.rotationOnly;
        Pose(cam, 0);
        const double ws = cam.worldSize;
        const Vector start{Uniform(-1, 1) * ws, Uniform(-1, 1) * ws, Uniform(-1, 1) * ws};
        for (int f = 0; f < cam.nFrames; ++f) cam.pos[f] = {start.x + 0.01 * f * ws, start.y, start.z - 0.02 * f * ws};
        const int f = kMeasuredFrame;
        for (auto& point : cam.points) {
            PtTrace& pt = *point;
            // Chosen in camera space, where negative z is in front, then turned into world space
            // by the transposed rotation. For a near point at the measured frame, rot · (cur −
            // pos) / ws gives inCamera back.
            const Vector inCamera{Uniform(-0.8, 0.8), Uniform(-0.5, 0.5), -Uniform(3, 6)};
            const Vector world = Transposed(cam.rot[f]) * inCamera;
            pt.wantFar = setup.far && setup.kind == kKindCamera;
            // A far point is a direction, scaled to the length of one world size and not offset by
            // the camera position. With ws = 2.5, a vector of length 5 gets the scale 0.5.
            const double scale =
                pt.wantFar ? ws / std::sqrt(world.x * world.x + world.y * world.y + world.z * world.z) : ws;
            const Vector offset{world.x * scale, world.y * scale, world.z * scale};
            pt.cur = pt.wantFar ? offset : Vector{cam.pos[f].x + offset.x, cam.pos[f].y + offset.y, cam.pos[f].z + offset.z};
            Observe(pt);
        }
    }

    void SetUpObject() {
        ObjTrace& cam = Camera();
        ObjTrace& o = Measured();
        o.kind = setup.kind;
        o.isTripod = setup.rotationOnly;
        Pose(o, cam.isTripod ? 3 : 6);
        const double ws = o.worldSize;
        // The centre is four to six world sizes ahead, and the points lie at most √3, about 1.73,
        // world sizes from it, so they stay in front of the camera however the object is turned.
        const Vector start{Uniform(-0.3, 0.3) * ws, Uniform(-0.3, 0.3) * ws, -Uniform(4, 6) * ws};
        for (int f = 0; f < o.nFrames; ++f) {
            const Vector inCamera{start.x + 0.01 * f * ws, start.y, start.z};
            if (o.kind == kKindObjInCam) {
                o.pos[f] = inCamera;
            } else {
                // Undoes the camera's pose frame by frame, so that the world path, seen from the
                // camera, is again inCamera.
                const Vector w = Transposed(cam.rot[f]) * inCamera;
                o.pos[f] = {cam.pos[f].x + w.x, cam.pos[f].y + w.y, cam.pos[f].z + w.z};
            }
        }
        for (auto& point : o.points) {
            point->cur = {Uniform(-1, 1) * ws, Uniform(-1, 1) * ws, Uniform(-1, 1) * ws};
            Observe(*point);
        }
    }

    // Hands out three columns per point in call order, so the third point gets column 6. The
    // observed positions are random, not projected from the point, which leaves residuals to work
    // with. Each frame takes three floats, the last being the weight: frame 4's is obs[14].
    void Observe(PtTrace& pt) {
        pt.active = 1;
        pt.pointColumn = pointColumns;
        pointColumns += 3;
        for (int f = 0; f < pt.nFrames; ++f) {
            pt.obs[3 * f] = static_cast<float>(Uniform(-0.5, 0.5));
            pt.obs[3 * f + 1] = static_cast<float>(Uniform(-0.5, 0.5));
            pt.obs[3 * f + 2] = 0.7f;
        }
    }

    void SetUpLocks(ObjTrace& o) {
        if (setup.lockBits) {
            o.hardLockBits.assign(o.nFrames, static_cast<uint8_t>(setup.lockBits));
            o.lockBits = o.hardLockBits;
        }
        if (setup.lockPositions) o.lockPos.assign(o.nFrames, Vector{0, 0, 0});
        if (setup.lockAngles) o.lockAng.assign(o.nFrames, Vector{0, 0, 0});
        o.rollLocked = setup.rollLocked;
    }

    void SetUpLens() {
        LensTrace& L = Lens();
        L.inUse = 1;
        L.focalActive.assign(L.nFrames, 1);
        L.aspect = 1.5;
        L.focalScale = 1.1;
        for (int f = 0; f < L.nFrames; ++f) L.focal[f] = 1.3 + 0.02 * f;
        // The frame block starts with the pose columns. A rotation-only moving object gives 3 + 6
        // = 9, so a zoom's field of view takes column 9 and the per-frame lens unknowns start at
        // 10.
        const int poseColumns = (setup.kind == kKindCamera ? 0 : setup.rotationOnly ? 3 : 6) +
                                (setup.kind == kKindCamera && setup.rotationOnly ? 3 : 6);
        blockColumns = poseColumns;
        if (setup.zoom) {
            L.lensMode = kLensZoom;
            L.isZoom = 1;
            for (int f = 0; f < L.nFrames; ++f) L.focalBlock[f] = f, L.focalBlockCol[f] = blockColumns;
            ++blockColumns;
        }
        L.solveFrameFocal = L.isZoom != 0;
        // Copied only once the zoom loop has filled focalBlockCol, or the copy would miss those
        // columns.
        L.frameFocalColumn = L.focalBlockCol;
        if (L.nPerFrameTracks > 0) {
            for (int f = 0; f < L.nFrames; ++f) L.perFrameBlock[f] = f, L.perFrameBlockCol[f] = blockColumns;
            blockColumns += L.nPerFrameTracks;
        }
        // Must equal the pointColumns total that Observe reaches later: three trackers on each of
        // two objects give 18.
        L.lensBase = 3 * setup.trackers * (setup.kind == kKindCamera ? 1 : 2);
        // Lens columns are numbered from 0, relative to lensBase. With rolling and kClassicMaxi,
        // focal scale is 0, rolling 1, k 2, the centre 3 and 4, and the remaining five 5 to 9,
        // which makes lensColumnCount 10.
        int a = 0;
        L.focalColumn = a++;
        L.rollingShutter = 0;
        L.rollingColumn = setup.rolling ? a++ : -1;
        if (L.advLensType == kLensClassic) {
            SolverLensModel& m = L.model;
            m.focalRelative = setup.focalRelative;
            // Relies on the order of LensCase: −2 and −1 pass, while kClassicNull, −3, gets no
            // distortion columns.
            if (setup.lens >= kClassicQuad) {
                m.k = 0.05, m.centerX = 0.01, m.centerY = -0.02;
                L.kColumn = a++;
                L.centerColumn = a, a += 2;
            }
            if (setup.lens == kClassicMaxi) {
                m.cubic = 0.01, m.quartic = 0.004, m.eccentricity = 1.1, m.squeeze = 1.05, m.anamorphicDistance = 3;
                L.cubicColumn = a++;
                L.quarticColumn = a++;
                L.eccentricityColumn = a++;
                L.squeezeColumn = a++;
                L.anamorphicDistanceColumn = a++;
            }
        } else {
            // Only fixed coefficients get a dense column. Those solved per frame have theirs in
            // the frame block, and skipping them keeps the dense numbering free of gaps.
            for (auto& c : L.coeffs)
                if (c->mode == kParmFixed) c->keys[0].column = a++;
            if (L.anamorphTrace && L.anamorphTrace->mode == kParmFixed) L.anamorphTrace->keys[0].column = a++;
        }
        L.lensColumnCount = a;
    }
};
