/*
 * Turns one tracked observation into two weighted rows: a residual and its derivative blocks along
 * the point, poses, field of view and lens unknowns. Crank::Partials resolves the lens form, then
 * AccumulateObservation has MeasureObservation fill a MeasurementRows on the stack and hands it to
 * AccumulateRows. Pose and point columns are first built for the projected point and later
 * multiplied by the lens Jacobian J, while lens columns are written directly for the lens output.
 * Those lens columns live in the scratch PartialCache, so the rows must be accumulated before the
 * same scratch serves another observation.
 */
#include <cmath>
#include <typeinfo>

#include "Mave/Main/jacobians/MeasurementRows.h"
#include "Mave/Main/jacobians/RowParts.h"
#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

// The view diag(f, −f·aspect, −1) applied to the rows of m.
Rot3 ViewRows(const Rot3& m, const double s[3]) {
    Rot3 r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r.m[i][k] = s[i] * m.m[i][k];
    return r;
}

Vector ViewVector(const Vector& v, const double s[3]) { return {s[0] * v.x, s[1] * v.y, s[2] * v.z}; }

Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector Scaled(const Vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// The perspective division: u = wu·q.x, v = wv·q.y.
struct Projection {
    // wu and wv are the reciprocal divisors of the two rows; they differ only when an anamorphic
    // distance is added to the divisor of v.
    double wu, wv, u, v;
};

// Three columns of the two rows: the derivative of (u, v) along the columns of N (the derivative of q),
// times sign.
void ProjectColumns(const Rot3& N, const Projection& p, double sign, double* row0, double* row1) {
    // Quotient rule: with u = q.x/q.z, du = wu·(dq.x − u·dq.z), and v likewise with wv. A distance
    // added to v's divisor is constant along these columns, so the form still holds. For q.x = 2,
    // q.z = 4 and a column with dq.x = dq.z = 1, du = 0.25·(1 − 0.5) = 0.125.
    for (int k = 0; k < 3; ++k) {
        row0[k] = sign * p.wu * (N.m[0][k] - p.u * N.m[2][k]);
        row1[k] = sign * p.wv * (N.m[1][k] - p.v * N.m[2][k]);
    }
}

// Each column of the two rows becomes J times it.
void Chain(const double J[4], double* row0, double* row1, int columns) {
    for (int c = 0; c < columns; ++c) {
        // Both old values are read first, because each new row needs both and the rows are
        // overwritten in place.
        const double a = row0[c], b = row1[c];
        row0[c] = J[0] * a + J[1] * b;
        row1[c] = J[2] * a + J[3] * b;
    }
}

void WeightScratchRows(double w0, double w1, const Strident& s) {
    if (s.cols > 0) WeightRows(w0, w1, s.Row(0), s.Row(1), static_cast<int>(s.cols));
}

// The range test relies on the fisheye types having consecutive values with these two at the ends.
bool IsFisheye(int type) { return type >= kLensFisheyeStereographic && type <= kLensFisheyeOrthographic; }

// The motion of the observation over one frame, from its observed neighbours: forward first when v is
// not negative, backward first otherwise; zero without an observed neighbour.
QvPoint ObservedMotion(const PtTrace& pt, int frame) {
    const bool hasNext = frame + 1 < pt.nFrames && pt.Observed(frame + 1);
    const bool hasPrevious = frame > 0 && pt.Observed(frame - 1);
    // With v ≥ 0 and no next neighbour this is false and the backward difference below serves;
    // with v < 0 the forward one is taken only when the previous frame is not observed.
    const bool forward = pt.V(frame) >= 0 ? hasNext : !hasPrevious && hasNext;
    if (forward) return {double(pt.U(frame + 1)) - pt.U(frame), double(pt.V(frame + 1)) - pt.V(frame)};
    if (hasPrevious) return {double(pt.U(frame)) - pt.U(frame - 1), double(pt.V(frame)) - pt.V(frame - 1)};
    return {0, 0};
}

// Runs the classic evaluator without a virtual call.
void EvalClassic(const LensCall& lens, int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P,
                 MStrident<2, 1>& G) {
    // The qualified Eval names are bound at compile time, so form must name the real class of the
    // object, as ResolveLens sets it.
    switch (lens.form) {
        case LensCall::kMaxi:
            static_cast<const MaxiPartiaLens*>(lens.classic)->MaxiPartiaLens::Eval(frame, p, out, J, P, G, 0);
            break;
        case LensCall::kQuad:
            static_cast<const QuadPartiaLens*>(lens.classic)->QuadPartiaLens::Eval(frame, p, out, J, P, G, 0);
            break;
        default:
            static_cast<const NullPartiaLens*>(lens.classic)->NullPartiaLens::Eval(frame, p, out, J, P, G, 0);
            break;
    }
}


}  // namespace

LensCall ResolveLens(const LensTrace& lens, const SolverLensEngine* engine) {
    const PartiaLens* classic = lens.partiaLens.get();
    if (!classic) return {LensCall::kAdvanced, nullptr, engine};
    // The null test has to come first, since typeid of a dereferenced null pointer throws. The
    // match is on the exact class: a new classic lens needs its own form here and its own case in
    // EvalClassic.
    const std::type_info& type = typeid(*classic);
    const LensCall::Form form = type == typeid(MaxiPartiaLens)  ? LensCall::kMaxi
                                : type == typeid(QuadPartiaLens) ? LensCall::kQuad
                                                                 : LensCall::kNull;
    return {form, classic, engine};
}

bool MeasureObservation(const Crank& run, const LensCall& lens, int object, int frame, int tracker,
                        PartialCache& scratch, MeasurementRows& rows) {
    const ObjTrace& o = *run.objects[object];
    const PtTrace& pt = *o.points[tracker];
    const float observedWeight = pt.Weight(frame);
    if (!pt.active || !pt.Observed(frame)) return false;
    if (lens.form == LensCall::kAdvanced && (!lens.engine || !lens.engine->eval)) return false;
    const LensTrace& L = *o.lens;
    const bool far = pt.wantFar != 0;
    const int block = o.frameBlock[frame];
    rows.block = block;

    // Locks.
    const int objectLocks = PoseLocks(o, frame, run.wantConstraints);

    // Weights and the view.
    const double w = observedWeight * o.errScale, wu0 = L.aspect * w;
    const double f = L.focalScale * L.focal[frame];
    // The −1 makes q.z positive for a point on the negative z side of the view, and the negated
    // second entry flips the direction of v.
    const double view[3] = {f, -f * L.aspect, -1};
    const double ws = o.worldSize, inv = 1 / ws;

    // q = M·d + t, positions in world-size units.
    const ObjTrace* cam = o.kind == kKindObjInWorld ? L.camTrace : nullptr;
    const Rot3& R = o.rot[frame];
    const Vector& P = o.pos[frame];
    const Vector& X = pt.cur;
    Rot3 M, N;  // N: the derivative of q along the object's position
    Vector d, t{0, 0, 0};
    // Three cases share q = M·d + t. A camera sees view·R·(X − P), and a far point drops P,
    // leaving a pure direction. A world-locked object sees view·Rc·(R·X + P − Pc), with Rc and Pc
    // the camera's pose. Otherwise the object is posed straight in the view, as view·(R·X + P).
    if (o.kind == kKindCamera) {
        M = ViewRows(R, view);
        d = Scaled(far ? X : Sub(X, P), inv);
    } else if (cam) {
        N = ViewRows(cam->rot[frame], view);
        M = N * R;
        d = Scaled(X, inv);
        t = N * Scaled(Sub(P, cam->pos[frame]), inv);
    } else {
        M = ViewRows(R, view);
        d = Scaled(X, inv);
        t = ViewVector(Scaled(P, inv), view);
    }
    const Vector q = Add(M * d, t);

    // Projection, with the anamorphic distance a on v.
    Projection p;
    p.wu = 1 / q.z;
    p.u = p.wu * q.x;
    double anamorphic[2] = {0, 0};
    const ParmTrace* anaTrack = L.anamorphTrace.get();
    if (anaTrack && !far) {
        p.wv = 1 / (anaTrack->Value(frame) * inv + q.z);
        p.v = p.wv * q.y;
        // The derivative of v along the distance a, from v = q.y/(a·inv + q.z). With q.y = 2, q.z
        // = 3 and a·inv = 1: wv = 0.25, v = 0.5, and the slope is −0.125·inv. It stays zero for a
        // far point.
        anamorphic[1] = -p.v * p.wv * inv;
    } else {
        p.wv = p.wu;
        p.v = p.wv * q.y;
    }

    // Point block, before its locks.
    ProjectColumns(M, p, 1, rows.point[0], rows.point[1]);

    // Object block.
    const Rot3 E = ViewRows(o.RotationPartials(frame, d), view);
    ProjectColumns(E, p, 1, rows.object[0], rows.object[1]);
    const int objectColumns = FinishPoseAndPoint(rows, o, pt, frame, objectLocks, [&](double* pos0, double* pos1) {
        if (cam) {
            ProjectColumns(N, p, 1, pos0, pos1);
            return;
        }
        // ProjectColumns written out for N = diag(view): the zeros drop out, and the −1 turns
        // −u·N[2][2] into +u in the third column.
        pos0[0] = p.wu * f, pos0[1] = 0, pos0[2] = p.wu * p.u;
        pos1[0] = 0, pos1[1] = -p.wv * f * L.aspect, pos1[2] = p.wv * p.v;
    });

    // Columns of the frame's field of view and per-frame lens unknowns, when they are in this block.
    const int fovColumn = L.isZoom && L.focalBlock[frame] == block ? L.focalBlockCol[frame] : -1;
    const int frameLensColumn = L.perFrameBlock[frame] == block ? L.perFrameBlockCol[frame] : -1;

    // The lens.
    Matrix& globalMatrix = scratch.work[PartialCache::kGlobalLens];
    Matrix& frameMatrix = scratch.work[PartialCache::kFrameLens];
    Strident globalLens{globalMatrix.data, 2, L.lensColumnCount, globalMatrix.cols};
    Strident frameLens{frameMatrix.data, 2, L.nPerFrameTracks, frameMatrix.cols};
    // The scratch is reused between observations, so a column that nothing writes below would
    // otherwise keep the values of an earlier one.
    for (int c = 0; c < L.lensColumnCount; ++c) globalLens.data[c] = globalLens.data[globalLens.stride + c] = 0;
    double J[4];
    MStrident<2, 2> jacobian{J, 2, 2, 2};
    rows.fov[0] = rows.fov[1] = 0;
    MStrident<2, 1> fovView{rows.fov, 2, 1, 1};
    QvPoint out;
    if (lens.form != LensCall::kAdvanced) {
        EvalClassic(lens, frame, {p.u, p.v}, out, jacobian, globalLens, fovView);
        if (lens.form == LensCall::kMaxi) {
            // The Maxi evaluator differentiates along the squeezed y′ = s·y.
            const SolverLensModel& m = lens.classic->model;
            const double c = f, D = m.anamorphicDistance, den = m.squeeze * (D - c) + c;
            // With squeeze 1, den equals D and the ratio is 1, so the shortcut changes nothing but
            // avoids 0/0 at D = 0. For squeeze 2, D = 10, c = 2: den = 18 and s = 10/18.
            const double s = m.squeeze == 1 || den == 0 ? 1 : D / den;
            // J is row-major, so elements 1 and 3 are the column along v. They must be scaled
            // before J is applied to the anamorphic, pose and point columns.
            J[1] *= s;
            J[3] *= s;
        }
    } else {
        double coefficients[2 * kAdvLensCoefficients];
        // The stride is the full capacity, not nCoeffs, so nCoeffs must not exceed
        // kAdvLensCoefficients.
        Strident partials{coefficients, 2, L.nCoeffs, kAdvLensCoefficients};
        lens.engine->Eval(frame, {p.u, p.v}, out, f, jacobian, partials);
        for (int i = 0; i < L.nCoeffs; ++i) L.ExpandParmPartials(L.coeffs[i].get(), frame, partials, i, globalLens);
        if (frameLensColumn >= 0) L.ExpandAdvFAPartials(frame, partials, frameMatrix);
        // Along the focal factor the projected point scales with it: J·(u, v)/factor. A fisheye reads
        // the point over the focal factor, which cancels the scaling: its output does not move.
        const double along0 = IsFisheye(L.advLensType) ? 0 : J[0] * p.u + J[1] * p.v;
        const double along1 = IsFisheye(L.advLensType) ? 0 : J[2] * p.u + J[3] * p.v;
        if (L.focalColumn >= 0) {
            // f is focalScale·focal[frame], so each factor divides by itself. With focalScale 2,
            // focal 1.5 and u = 0.6, u changes by 0.3 per unit of focalScale and by 0.4 per unit
            // of focal.
            globalLens.data[L.focalColumn] = along0 / L.focalScale;
            globalLens.Row(1)[L.focalColumn] = along1 / L.focalScale;
        }
        if (fovColumn >= 0) {
            rows.fov[0] = along0 / L.focal[frame];
            rows.fov[1] = along1 / L.focal[frame];
        }
    }

    // A hard field-of-view lock at the frame.
    if (!L.fovLockData.empty() && L.fovLockData[frame] != 0 && L.fovLockWeight[frame] == 0) {
        // The columns stay in the layout but hold zeros, so this observation puts no pull on the
        // locked field of view. It has to follow the lens evaluation, which fills them.
        if (L.focalColumn >= 0) globalLens.data[L.focalColumn] = globalLens.Row(1)[L.focalColumn] = 0;
        rows.fov[0] = rows.fov[1] = 0;
    }

    rows.residual[0] = pt.U(frame) - out.x;
    rows.residual[1] = pt.V(frame) - out.y;

    // The anamorphic distance, per frame or through its keys.
    if (anaTrack) {
        // The array held (0, dv/da) and becomes J times that in place, so the old value is saved
        // first.
        const double a1 = anamorphic[1];
        anamorphic[0] = J[1] * a1;
        anamorphic[1] = J[3] * a1;
        if (anaTrack->perFrameId >= 0) {
            if (frameLensColumn >= 0) {
                const double slope = DriverSlope(*anaTrack, frame);
                frameLens.data[anaTrack->perFrameId] += slope * anamorphic[0];
                frameLens.Row(1)[anaTrack->perFrameId] += slope * anamorphic[1];
            }
        } else {
            const Strident anaView{anamorphic, 2, 1, 1};
            L.ExpandParmPartials(anaTrack, frame, anaView, 0, globalLens);
        }
    }

    // Rolling shutter: the row of the observation is exposed k·v later, so it has moved k·v·D.
    if (L.rollingColumn >= 0) {
        const QvPoint D = ObservedMotion(pt, frame);
        const double k = 0.5 * L.rollingShutter, h = 1 + k * D.y, v = pt.V(frame);
        const double Du = D.x / h, Dv = D.y / h;
        // The shift acts on the image point after the lens, so it bypasses J, and it belongs to
        // the prediction, so it is subtracted. For rollingShutter 0.4, D = (0.11, 0.5) and v =
        // 0.5: k = 0.2, h = 1.1, Du = 0.1, and the u residual drops by 0.01.
        rows.residual[0] -= k * v * Du;
        rows.residual[1] -= k * v * Dv;
        const double factor = 0.5 * v * (h - 0.5 * L.rollingShutter * Dv) / (h * h);
        globalLens.data[L.rollingColumn] = Du * factor;
        globalLens.Row(1)[L.rollingColumn] = Dv * factor;
    }

    // The camera's pose, for a world-locked object.
    const bool hasCamera = cam && cam->isSolved && !cam->isPassive && cam->frameActive[frame] &&
                           cam->frameBlock[frame] == block && cam->frameBlockCol[frame] >= 0;
    const int cameraColumns = hasCamera && cam->isTripod ? 3 : 6;
    if (hasCamera) {
        // Z is the point relative to the camera in world axes, before the camera's rotation, so
        // that q = view·Rc·Z.
        const Vector Z = Add(R * d, Scaled(Sub(P, cam->pos[frame]), inv));
        const Rot3 Ec = ViewRows(cam->RotationPartials(frame, Z), view);
        ProjectColumns(Ec, p, 1, rows.camera[0], rows.camera[1]);
        const int cameraLocks = PoseLocks(*cam, frame, run.wantConstraints);
        // The rotation locks sit above the three position bits, hence the shift here and the mask
        // for the position columns.
        ZeroColumns(rows.camera[0], rows.camera[1], cameraLocks >> 3);
        if (!cam->isTripod) {
            // Moving the camera shifts the point the opposite way in the view, hence the same N as
            // for the object's position with sign −1.
            ProjectColumns(N, p, -1, rows.camera[0] + 3, rows.camera[1] + 3);
            ZeroColumns(rows.camera[0] + 3, rows.camera[1] + 3, cameraLocks & kPositionBits);
        }
    }

    // Through the lens, then weighted.
    Chain(J, rows.object[0], rows.object[1], objectColumns);
    Chain(J, rows.point[0], rows.point[1], 3);
    WeightRows(wu0, w, rows.object[0], rows.object[1], objectColumns);
    WeightRows(wu0, w, rows.point[0], rows.point[1], 3);
    if (hasCamera) {
        Chain(J, rows.camera[0], rows.camera[1], cameraColumns);
        WeightRows(wu0, w, rows.camera[0], rows.camera[1], cameraColumns);
    }
    if (L.lensBase >= 0) WeightScratchRows(wu0, w, globalLens);
    if (frameLensColumn >= 0) WeightScratchRows(wu0, w, frameLens);
    if (fovColumn >= 0) WeightRows(wu0, w, &rows.fov[0], &rows.fov[1], 1);
    // The residual takes the same row weights as the derivatives, so that JᵀJ and Jᵀr describe the
    // same weighted problem.
    rows.residual[0] *= wu0;
    rows.residual[1] *= w;

    // The lists.
    rows.frameCount = rows.globalCount = 0;
    // Without a frame block no pose or per-frame column is listed, yet the point and global lens
    // blocks below still contribute.
    if (block >= 0) {
        ListPose(o, frame, rows.object, rows);
        if (hasCamera) ListPose(*cam, frame, rows.camera, rows);
        if (fovColumn >= 0) {
            rows.frameBlocks[rows.frameCount] = {rows.fov, 2, 1, 1};
            rows.frameColumns[rows.frameCount++] = fovColumn;
        }
        if (frameLensColumn >= 0 && L.nPerFrameTracks > 0) {
            rows.frameBlocks[rows.frameCount] = frameLens;
            rows.frameColumns[rows.frameCount++] = frameLensColumn;
        }
    }
    if (L.lensBase >= 0 && L.lensColumnCount > 0) {
        rows.globalBlocks[rows.globalCount] = globalLens;
        rows.globalColumns[rows.globalCount++] = L.lensBase;
    }
    // The two point rows are contiguous, so one view with stride 3 covers both.
    rows.pointBlock = {&rows.point[0][0], 2, 3, 3};
    rows.pointColumn = pt.pointColumn;
    rows.residualView = {rows.residual, 2, 1, 1};
    return true;
}

// A worker passing its own cache gets its own scratch and sums; a null cache uses the run's shared
// serialScratch and matrices, so such calls must not overlap.
void AccumulateObservation(Crank& run, const LensCall& lens, int object, int frame, int tracker, PartialCache* cache) {
    MeasurementRows rows;
    if (MeasureObservation(run, lens, object, frame, tracker, cache ? *cache : run.serialScratch, rows))
        AccumulateRows(run, rows, cache);
}

// This resolves the lens on each call; a loop over many observations of one lens can resolve it
// once and call AccumulateObservation directly.
void Crank::Partials(int object, int frame, int tracker, SolverLensEngine* engine, PartialCache* cache) {
    AccumulateObservation(*this, ResolveLens(*objects[object]->lens, engine), object, frame, tracker, cache);
}
