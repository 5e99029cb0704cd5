// Rows of a stereo camera pair at one frame: each constrained rig value pulled toward its keyed, solved
// or held target, with derivatives on both eyes' poses and on the solved value's dense column. The
// derivatives take small turns of each eye about its own camera axes, carried onto its angles when it
// keeps them; they are exact for parallel eyes.

#include <cmath>

#include "Mave/Main/jacobians/StereoRows.h"

namespace {

constexpr int kPose = 6;

// d(value n)/d(q, b): the relative rotation's small-turn columns q0..q2, then the baseline's bx, by, bz.
// Terms whose denominator vanishes are left 0.
void ValueDerivative(const StereoRig& rig, double V[kRigChannels][kPose]) {
    for (int n = 0; n < kRigChannels; ++n)
        for (int c = 0; c < kPose; ++c) V[n][c] = 0;
    const Vector& b = rig.baseline;
    const auto& M = rig.relative.m;
    const double s = rig.side;
    const double rxz = b.x * b.x + b.z * b.z, rho = std::sqrt(rxz), b2 = rxz + b.y * b.y, len = std::sqrt(b2);
    const double mxz = M[0][2] * M[0][2] + M[2][2] * M[2][2], m2 = mxz + M[1][2] * M[1][2];
    const double roll2 = M[1][0] * M[1][0] + M[1][1] * M[1][1];
    if (len > 0) {
        V[kRigDistance][3] = b.x / len;
        V[kRigDistance][4] = b.y / len;
        V[kRigDistance][5] = b.z / len;
    }
    if (rxz > 0) {
        V[kRigDirection][3] = s * b.z / rxz;
        V[kRigDirection][5] = -s * b.x / rxz;
        V[kRigElevation][3] = -b.y * b.x / (b2 * rho);
        V[kRigElevation][4] = rho / b2;
        V[kRigElevation][5] = -b.y * b.z / (b2 * rho);
    }
    if (mxz > 0) {
        V[kRigVergence][1] = s * M[2][2] / mxz;
        V[kRigTilt][0] = std::sqrt(mxz) / m2;
        V[kRigTilt][1] = M[1][2] * M[0][2] / (std::sqrt(mxz) * m2);
    }
    if (roll2 > 0) V[kRigRoll][2] = M[1][1] / roll2;
    if (rig.midLine)
        for (int c = 0; c < kPose; ++c) V[kRigDirection][c] -= V[kRigVergence][c] / 2;
}

// DA = V·[[I, 0], [K, -R_A]] and DB = V·[[-M, 0], [0, R_A]], position columns in each eye's world size.
void PoseDerivatives(const StereoRig& rig, int frame, const double V[kRigChannels][kPose],
                     double DA[kRigChannels][kPose], double DB[kRigChannels][kPose]) {
    const Vector& b = rig.baseline;
    const double K[3][3] = {{0, b.z, -b.y}, {-b.z, 0, b.x}, {b.y, -b.x, 0}};
    const auto& RA = rig.dominant->rot[frame].m;
    const auto& M = rig.relative.m;
    const double sA = rig.dominant->worldSize, sB = rig.secondary->worldSize;
    for (int n = 0; n < kRigChannels; ++n)
        for (int j = 0; j < 3; ++j) {
            double turnA = V[n][j], moveA = 0, turnB = 0;
            for (int i = 0; i < 3; ++i) {
                turnA += V[n][3 + i] * K[i][j];
                moveA += V[n][3 + i] * RA[i][j];
                turnB -= V[n][i] * M[i][j];
            }
            DA[n][j] = turnA;
            DA[n][3 + j] = -moveA * sA;
            DB[n][j] = turnB;
            DB[n][3 + j] = moveA * sB;
        }
}

// An eye that keeps angles turns by them, not by small turns about its axes: its rotation columns
// become D·A, with column k of A the axis (camera frame) about which angle k turns it, read back from
// the rotation partials (a × x = (0, a_z, -a_y), a × y = (-a_z, 0, a_x) at R·v = x, y).
void ToAngleColumns(const ObjTrace& eye, int frame, double D[kRigChannels][kPose]) {
    if (eye.angles.empty()) return;
    const Rot3 back = Transposed(eye.rot[frame]);
    const Rot3 X = eye.RotationPartials(frame, back * Vector{1, 0, 0});
    const Rot3 Y = eye.RotationPartials(frame, back * Vector{0, 1, 0});
    double A[3][3];
    for (int k = 0; k < 3; ++k) {
        A[0][k] = Y.m[2][k];
        A[1][k] = -X.m[2][k];
        A[2][k] = X.m[1][k];
    }
    for (int n = 0; n < kRigChannels; ++n) {
        const double d[3] = {D[n][0], D[n][1], D[n][2]};
        for (int k = 0; k < 3; ++k) D[n][k] = d[0] * A[0][k] + d[1] * A[1][k] + d[2] * A[2][k];
    }
}

// The first column of trace's pose in block k at frame and the number of its columns the rows use;
// column -1 when the pose has none there.
struct PoseSlot {
    int column = -1;
    int count = 0;
};

PoseSlot SlotOf(const ObjTrace& t, int frame, int block, bool rotationOnly) {
    PoseSlot slot;
    if (frame >= static_cast<int>(t.frameBlock.size()) || frame >= static_cast<int>(t.frameBlockCol.size()) ||
        t.frameBlock[frame] != block)
        return slot;
    slot.column = t.frameBlockCol[frame];
    slot.count = rotationOnly || t.isTripod ? 3 : kPose;
    return slot;
}

// One weighted rig row into frame block k and, for a solved or held value, its dense column.
struct RigRowSink {
    Crank& run;
    int block;
    PoseSlot a, b;
    const double (*DA)[kPose];
    const double (*DB)[kPose];
    std::vector<StereoGlobalTerm>& global;

    void Add(const RigRow& row, double residual) const {
        Matrix& B = run.blockDiag[block];
        double* g = run.blockRhs[block].data;
        const PoseSlot slots[2] = {a, b};
        double u[2][kPose] = {};
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < slots[e].count; ++i) u[e][i] = row.weight * (e == 0 ? DA : DB)[row.channel][i];
        const double value = row.weight * residual;
        const double c = row.weight * row.coef;
        const bool dense = row.column >= run.pointUnknowns && run.blockGlobalCoupling &&
                           row.column - run.pointUnknowns < run.blockGlobalCoupling[block].cols;
        for (int e = 0; e < 2; ++e) {
            if (slots[e].column < 0) continue;
            for (int i = 0; i < slots[e].count; ++i) {
                double* line = B.data + (slots[e].column + i) * B.cols;
                for (int f = 0; f < 2; ++f)
                    if (slots[f].column >= 0)
                        for (int j = 0; j < slots[f].count; ++j) line[slots[f].column + j] += u[e][i] * u[f][j];
                g[slots[e].column + i] += value * u[e][i];
                if (dense) {
                    Matrix& C = run.blockGlobalCoupling[block];
                    C.data[(slots[e].column + i) * C.cols + row.column - run.pointUnknowns] += c * u[e][i];
                }
            }
        }
        if (row.column >= 0) global.push_back({row.column, c * c, c * value});
    }
};

}  // namespace

void Crank::InsertStereoConstraint(int obj, int frame, std::vector<StereoGlobalTerm>& global) {
    const ObjTrace* partner = LiveStereoPartner(*this, obj);
    if (!partner) return;
    const ObjTrace& e = *objects[obj];
    if (e.kind != kKindCamera || !e.lens || !BothActive(e, *partner, frame)) return;
    const int k = frame < static_cast<int>(e.frameBlock.size()) ? e.frameBlock[frame] : -1;
    if (k < 0 || k >= blockCount || !blockDiag || !blockRhs) return;
    const StereoRig rig = MeasureRig(e, *partner, frame);
    double V[kRigChannels][kPose], DA[kRigChannels][kPose], DB[kRigChannels][kPose];
    ValueDerivative(rig, V);
    PoseDerivatives(rig, frame, V, DA, DB);
    ToAngleColumns(*rig.dominant, frame, DA);
    ToAngleColumns(*rig.secondary, frame, DB);
    const bool leftDominant = rig.dominant == &e;
    ClearLockedColumns(e, frame, leftDominant ? DA : DB, kRigChannels);
    ClearLockedColumns(*partner, frame, leftDominant ? DB : DA, kRigChannels);
    const bool rotationOnly = e.isTripod != 0;
    const RigRowSink sink{*this,
                          k,
                          SlotOf(*rig.dominant, frame, k, rotationOnly),
                          SlotOf(*rig.secondary, frame, k, rotationOnly),
                          DA,
                          DB,
                          global};
    ForEachRigRow(*e.lens, frame, rotationOnly,
                  [&](const RigRow& row) { sink.Add(row, row.target - rig.values[row.channel]); });
}
