/*
 * Turns one tracker's observation in a 360-degree image into two weighted rows: the components of
 * the normalised predicted ray along two directions across the observed ray. MeasureVRObservation
 * builds the predicted ray, then the derivatives over the point, the object's pose and, for a
 * world-locked object, its camera. Locked columns are cleared and weights applied before the
 * block's columns are listed. VRPartials passes the finished rows to AccumulateRows, and does so
 * only when the measurement succeeded.
 */
#include <cmath>

#include "Mave/Main/jacobians/MeasurementRows.h"
#include "Mave/Main/jacobians/RowParts.h"
#include "Mave/Main/jacobians/VRRay.h"

namespace {

double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Add(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The row vector a·m.
Vector RowTimes(const Vector& a, const Rot3& m) {
    return {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0], a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
            a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2]};
}

// Three columns of both rows: (the rows g₁, g₂, the tangent vectors through the normalisation)·m, times
// scale.
void TangentColumns(const Vector g[2], const Rot3& m, double scale, double* row0, double* row1) {
    const Vector a = RowTimes(g[0], m), b = RowTimes(g[1], m);
    row0[0] = scale * a.x, row0[1] = scale * a.y, row0[2] = scale * a.z;
    row1[0] = scale * b.x, row1[1] = scale * b.y, row1[2] = scale * b.z;
}

}  // namespace

bool MeasureVRObservation(const Crank& run, int object, int frame, int tracker, MeasurementRows& rows) {
    const ObjTrace& o = *run.objects[object];
    const PtTrace& pt = *o.points[tracker];
    const float observedWeight = pt.Weight(frame);
    if (!pt.active || !pt.Observed(frame)) return false;
    const bool far = pt.wantFar != 0;
    const double w = observedWeight * o.errScale, ws = o.worldSize;

    // The observed direction and two unit vectors across it.
    const VRObservedRay ray = ObservedVRRay(pt.U(frame), pt.V(frame));
    const Vector& T1 = ray.T1;
    const Vector& T2 = ray.T2;

    // The predicted ray, in world units.
    const ObjTrace* cam = o.kind == kKindObjInWorld ? o.lens->camTrace : nullptr;
    const Rot3& R = o.rot[frame];
    const Vector& P = o.pos[frame];
    const Vector& X = pt.cur;
    // M is the derivative of the predicted ray over the point: the object's rotation alone, or the
    // camera's times the object's when world-locked.
    Rot3 M = R;
    Vector q, d = X;
    if (o.kind == kKindCamera) {
        // A far point is a pure direction, so the camera's position does not enter its ray.
        if (!far) d = Sub(X, P);
        q = R * d;
    } else if (cam) {
        M = cam->rot[frame] * R;
        q = Add(M * X, cam->rot[frame] * Sub(P, cam->pos[frame]));
    } else {
        q = Add(R * X, P);
    }
    const double s = Dot(q, q), n = std::sqrt(s);
    // The negated comparison also rejects a NaN length, which n <= 0 would let through.
    if (!(n > 0) || !std::isfinite(n)) return false;

    // gᵢ = Tᵢᵀ·N with N = (s·I − q·qᵀ)/(s·n), the derivative of q/|q|.
    const double sn = s * n;
    // With q = (0, 0, 2) and T1 = (1, 0, 0), s is 4 and sn is 8, so g₁ = (0.5, 0, 0): at distance
    // 2, a sideways step turns the ray half as much as at distance 1.
    const Vector g[2] = {{(s * T1.x - Dot(T1, q) * q.x) / sn, (s * T1.y - Dot(T1, q) * q.y) / sn,
                          (s * T1.z - Dot(T1, q) * q.z) / sn},
                         {(s * T2.x - Dot(T2, q) * q.x) / sn, (s * T2.y - Dot(T2, q) * q.y) / sn,
                          (s * T2.z - Dot(T2, q) * q.z) / sn}};
    // The target is 0, since T1 and T2 lie across the observed ray; hence the minus sign.
    rows.residual[0] = -Dot(T1, q) / n;
    rows.residual[1] = -Dot(T2, q) / n;

    TangentColumns(g, M, ws, rows.point[0], rows.point[1]);
    const int objectLocks = PoseLocks(o, frame, run.wantConstraints);
    TangentColumns(g, o.RotationPartials(frame, d), 1, rows.object[0], rows.object[1]);
    const int objectColumns = FinishPoseAndPoint(rows, o, pt, frame, objectLocks, [&](double* pos0, double* pos1) {
        TangentColumns(g, cam ? cam->rot[frame] : Rot3Identity(), ws, pos0, pos1);
    });

    const int block = o.frameBlock[frame];
    // The rows carry a single frame block, so the camera gets columns only when its pose lies in
    // the object's block.
    const bool hasCamera = cam && cam->isSolved && !cam->isPassive && cam->frameActive[frame] &&
                           cam->frameBlock[frame] == block && cam->frameBlockCol[frame] >= 0;
    const int cameraColumns = hasCamera && cam->isTripod ? 3 : 6;
    if (hasCamera) {
        // Z is the vector the camera's rotation acts on, q = R_cam · Z, which is what its rotation
        // partials need.
        const Vector Z = Add(R * X, Sub(P, cam->pos[frame]));
        const int cameraLocks = PoseLocks(*cam, frame, run.wantConstraints);
        TangentColumns(g, cam->RotationPartials(frame, Z), 1, rows.camera[0], rows.camera[1]);
        // Rotation locks sit above the three position bits; the shift turns bit 4 into bit 1, the
        // second rotation column.
        ZeroColumns(rows.camera[0], rows.camera[1], cameraLocks >> 3);
        if (!cam->isTripod) {
            // The camera's position is subtracted in the ray, hence -ws.
            TangentColumns(g, cam->rot[frame], -ws, rows.camera[0] + 3, rows.camera[1] + 3);
            ZeroColumns(rows.camera[0] + 3, rows.camera[1] + 3, cameraLocks & kPositionBits);
        }
    }

    // Derivatives and residuals take the same factor w, so their products carry w².
    WeightRows(w, w, rows.point[0], rows.point[1], 3);
    WeightRows(w, w, rows.object[0], rows.object[1], objectColumns);
    if (hasCamera) WeightRows(w, w, rows.camera[0], rows.camera[1], cameraColumns);
    rows.residual[0] *= w;
    rows.residual[1] *= w;

    rows.block = block;
    rows.frameCount = rows.globalCount = 0;
    if (block >= 0) {
        ListPose(o, frame, rows.object, rows);
        if (hasCamera) ListPose(*cam, frame, rows.camera, rows);
    }
    // The views are built on the arrays inside rows, so rows must stay in place while they are
    // used.
    rows.pointBlock = {&rows.point[0][0], 2, 3, 3};
    rows.pointColumn = pt.pointColumn;
    rows.residualView = {rows.residual, 2, 1, 1};
    return true;
}

int Crank::VRPartials(int object, int frame, int tracker, PartialCache* cache) {
    MeasurementRows rows;
    if (!MeasureVRObservation(*this, object, frame, tracker, rows)) return 0;
    AccumulateRows(*this, rows, cache);
    return 1;
}
