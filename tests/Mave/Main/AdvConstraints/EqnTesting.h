#pragma once
// Helpers for the constraint-equation tests: frames, rotation groups, random values and reading a
// record's residual and blocks as plain numbers.

#include <cmath>
#include <random>

#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"
#include "Mave/Main/AdvConstraints/Mat3.h"
#include "Mave/Main/numerics/VectorOps.h"

// The rotation of angle |w| about w, acting on column vectors.
inline Mat3 Rodrigues(const Vector& w) {
    const double angle = vecops::Length(w);
    if (angle == 0) return mat3::Identity();
    const Mat3 K = mat3::Cross((1 / angle) * w);
    return mat3::Identity() + std::sin(angle) * K + (1 - std::cos(angle)) * (K * K);
}

inline Transform WithRotation(const Transform& t, const Mat3& R) {
    Transform out = t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.r[i][j] = R.m[i][j];
    return out;
}

// T turned by the small rotation w: its axes, the columns of R (axesAsRows false) or its rows, each
// become Rot(w) times themselves.
inline Transform Turned(const Transform& T, const Vector& w, bool axesAsRows) {
    const Mat3 rot = Rodrigues(w), R = mat3::Rotation(T);
    return WithRotation(T, axesAsRows ? R * mat3::Transposed(rot) : rot * R);
}

// The child direction of a shape whose orientation is turned by w from n0, as a custom normal gives it.
inline void TurnedNormal(CnsNormal& out, const Vector& n0, const Vector& w, int column) {
    const Vector n = Rodrigues(w) * n0;
    out.column = column;
    out.direction = n;
    mat3::Store(-1.0 * mat3::Cross(n), out.derivative);  // D·ω = ω × n
    out.custom = true;
}

// A direction that is its own three columns.
inline void PlainNormal(CnsNormal& out, const Vector& n, int column) {
    out.column = column;
    out.direction = n;
    mat3::Store(mat3::Identity(), out.derivative);
    out.custom = false;
}

struct Random {
    std::mt19937 engine{20261227};
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
    Vector Vec(double size = 1) { return {Uniform(-size, size), Uniform(-size, size), Uniform(-size, size)}; }
    Transform Frame() {
        Transform t;
        t.fromRotation({Uniform(-3, 3), Uniform(-1.5, 1.5), Uniform(-3, 3)}, 0);
        const Vector p = Vec(2);
        t.t[0] = p.x, t.t[1] = p.y, t.t[2] = p.z;
        return t;
    }
};

// A record's residual components and its block for a column group (all its blocks of that group
// summed), row i of the block belonging to residual component i.
inline int Rows(const AdvCns1Eqn&) { return 1; }
inline int Rows(const AdvCns3Eqn&) { return 3; }
inline double Residual(const AdvCns1Eqn& e, int) { return e.residual; }
inline double Residual(const AdvCns3Eqn& e, int i) { return vecops::At(e.residual, i); }
template <class Record>
Mat3 GroupBlock(const Record& e, int column) {
    Mat3 sum = 0.0 * mat3::Identity();
    const int rows = Rows(e);
    for (int k = 0; k < e.blocks.count; ++k)
        if (e.columns[k] == column)
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < 3; ++j) sum.m[i][j] += e.blocks[k]->store[3 * i + j];
    return sum;
}
