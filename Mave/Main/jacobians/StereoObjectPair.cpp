// Rows tying the two eyes' copies of a moving object to one world pose at a frame: three position rows
// and nine orientation rows of unit weight, with derivatives on both objects and both cameras.

#include "Mave/Main/jacobians/StereoRows.h"

namespace {

constexpr int kPose = 6;
constexpr int kGroups = 4;  // the left object's camera, the partner's camera, the left object, the partner

// d(rot[frame]·v) over t's rotation unknowns (a world-locked object's partials come premultiplied by
// its camera's rotation, which is undone here).
Rot3 TurnDerivative(const ObjTrace& t, int frame, const Vector& v) {
    const Rot3 D = t.RotationPartials(frame, v);
    const ObjTrace* c = CameraOf(t);
    return t.kind == kKindObjInWorld && c ? Transposed(c->rot[frame]) * D : D;
}

// d(rot[frame]^T·v) over camera c's rotation unknowns: -R^T · d(R·w)/dq at w = R^T v.
Rot3 BackTurnDerivative(const ObjTrace& c, int frame, const Vector& v) {
    const Rot3 back = Transposed(c.rot[frame]);
    const Rot3 D = back * TurnDerivative(c, frame, back * v);
    Rot3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = -D.m[i][j];
    return out;
}

struct Group {
    const ObjTrace* trace = nullptr;
    int column = -1;
    int count = 0;
    double D[3][kPose] = {};

    // Columns first..first+2 of D += factor·R.
    void Add(int first, const Rot3& R, double factor) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) D[i][first + j] += factor * R.m[i][j];
    }
    void Clear() {
        for (auto& row : D)
            for (double& x : row) x = 0;
    }
};

Vector Minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Column(const Rot3& R, int j) { return {R.m[0][j], R.m[1][j], R.m[2][j]}; }

}  // namespace

void Crank::InsertStereoObjConstraint(int obj, int frame) {
    const ObjTrace* partner = LiveStereoPartner(*this, obj);
    if (!partner) return;
    const ObjTrace& e = *objects[obj];
    if (e.kind == kKindCamera || partner->kind == kKindCamera || !ObjectPairLive(e, *partner, frame)) return;
    const int k = frame < static_cast<int>(e.frameBlock.size()) ? e.frameBlock[frame] : -1;
    if (k < 0 || k >= blockCount || !blockDiag || !blockRhs) return;
    Group g[kGroups];
    g[0].trace = CameraOf(e);
    g[1].trace = CameraOf(*partner);
    g[2].trace = &e;
    g[3].trace = partner;
    for (Group& x : g) {
        const ObjTrace& t = *x.trace;
        if (frame < static_cast<int>(t.frameBlock.size()) && t.frameBlock[frame] == k) {
            x.column = t.frameBlockCol[frame];
            x.count = t.isTripod ? 3 : kPose;
        }
    }
    const ObjTrace& ce = *g[0].trace;
    const ObjTrace& cf = *g[1].trace;
    const bool eOnCamera = e.kind == kKindObjInCam, fOnCamera = partner->kind == kKindObjInCam;
    const Rot3 backE = eOnCamera ? Transposed(ce.rot[frame]) : Rot3Identity();
    const Rot3 backF = fOnCamera ? Transposed(cf.rot[frame]) : Rot3Identity();
    Vector xe, xf;
    Rot3 we, wf;
    WorldPose(e, frame, xe, we);
    WorldPose(*partner, frame, xf, wf);

    auto insert = [&](const Vector& r) {
        for (Group& x : g) ClearLockedColumns(*x.trace, frame, x.D, 3);
        Matrix& B = blockDiag[k];
        double* rhs = blockRhs[k].data;
        const double res[3] = {r.x, r.y, r.z};
        for (const Group& a : g) {
            if (a.column < 0) continue;
            for (int i = 0; i < a.count; ++i) {
                double* line = B.data + (a.column + i) * B.cols;
                for (const Group& b : g)
                    if (b.column >= 0)
                        for (int j = 0; j < b.count; ++j)
                            line[b.column + j] += a.D[0][i] * b.D[0][j] + a.D[1][i] * b.D[1][j] + a.D[2][i] * b.D[2][j];
                rhs[a.column + i] += a.D[0][i] * res[0] + a.D[1][i] * res[1] + a.D[2][i] * res[2];
            }
        }
    };

    // Position: X_E - X_F toward 0, in units of the pair's scale.
    const double S = PairScale(e, *partner);
    if (eOnCamera) {
        g[0].Add(0, BackTurnDerivative(ce, frame, e.pos[frame]), 1 / S);
        g[0].Add(3, Rot3Identity(), ce.worldSize / S);
    }
    if (fOnCamera) {
        g[1].Add(0, BackTurnDerivative(cf, frame, partner->pos[frame]), -1 / S);
        g[1].Add(3, Rot3Identity(), -cf.worldSize / S);
    }
    g[2].Add(3, backE, e.worldSize / S);
    g[3].Add(3, backF, -partner->worldSize / S);
    const Vector d = Minus(xf, xe);
    insert({d.x / S, d.y / S, d.z / S});

    // Orientation: each column of W_E - W_F toward 0.
    for (int j = 0; j < 3; ++j) {
        for (Group& x : g) x.Clear();
        const Vector unit = Column(Rot3Identity(), j);
        g[2].Add(0, backE * TurnDerivative(e, frame, unit), 1);
        g[3].Add(0, backF * TurnDerivative(*partner, frame, unit), -1);
        if (eOnCamera) g[0].Add(0, BackTurnDerivative(ce, frame, e.rot[frame] * unit), 1);
        if (fOnCamera) g[1].Add(0, BackTurnDerivative(cf, frame, partner->rot[frame] * unit), -1);
        insert(Minus(Column(wf, j), Column(we, j)));
    }
}
