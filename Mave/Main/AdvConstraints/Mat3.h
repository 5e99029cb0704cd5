#pragma once
// 3×3 matrix values for the equation kernels: m[i][j] is row i, column j, and a product with a Vector
// treats the vector as a column.

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/VectorOps.h"

struct Mat3 {
    double m[3][3];
};

inline Mat3 operator+(const Mat3& a, const Mat3& b) {
    Mat3 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.m[i][j] = a.m[i][j] + b.m[i][j];
    return c;
}
inline Mat3 operator*(double s, const Mat3& a) {
    Mat3 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.m[i][j] = s * a.m[i][j];
    return c;
}
inline Mat3 operator-(const Mat3& a, const Mat3& b) { return a + (-1.0) * b; }
inline Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return c;
}
inline Vector operator*(const Mat3& a, const Vector& v) {
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
            a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

namespace mat3 {

inline Mat3 Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
inline Mat3 Transposed(const Mat3& a) {
    Mat3 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.m[i][j] = a.m[j][i];
    return c;
}
// a·bᵀ.
inline Mat3 Outer(const Vector& a, const Vector& b) {
    return {{{a.x * b.x, a.x * b.y, a.x * b.z},
             {a.y * b.x, a.y * b.y, a.y * b.z},
             {a.z * b.x, a.z * b.y, a.z * b.z}}};
}
// [d]×, so that Cross(d)·v = d × v.
inline Mat3 Cross(const Vector& d) { return {{{0, -d.z, d.y}, {d.z, 0, -d.x}, {-d.y, d.x, 0}}}; }
// The 3×3 part R of a transform.
inline Mat3 Rotation(const Transform& t) {
    return {{{t.r[0][0], t.r[0][1], t.r[0][2]},
             {t.r[1][0], t.r[1][1], t.r[1][2]},
             {t.r[2][0], t.r[2][1], t.r[2][2]}}};
}
// Column j of a.
inline Vector Column(const Mat3& a, int j) { return {a.m[0][j], a.m[1][j], a.m[2][j]}; }
inline Mat3 Of(const Matrix3x3& a) {
    Mat3 c;
    for (int k = 0; k < 9; ++k) c.m[k / 3][k % 3] = a.store[k];
    return c;
}
inline void Store(const Mat3& a, Matrix3x3& out) {
    for (int k = 0; k < 9; ++k) out.store[k] = a.m[k / 3][k % 3];
}

}  // namespace mat3
