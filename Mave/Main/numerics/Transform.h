#pragma once
// Rigid 3-D transforms on row vectors: a point p maps to p·R + t, so p'_j = p_x·r[0][j] + p_y·r[1][j] +
// p_z·r[2][j] + t[j]. For a rotation, R is the transpose of the usual column-vector matrix.
//
// Rotation angles are in radians and come in six axis orders; with the column-vector rotations Rx, Ry, Rz
// the stored R is the transpose of:
//   0: Rz·Ry·Rx   1: Ry·Rz·Rx   2: Rz·Rx·Ry   3: Rx·Rz·Ry   4: Ry·Rx·Rz   5: Rx·Ry·Rz
// (the rightmost acts first). Any other order acts as 2.

#include "Mave/Main/numerics/Vector.h"

struct Transform {
    double r[3][3];  // rotation (or general 3×3) matrix, row by row
    double t[3];     // translation

    // The composition: applying the result equals applying this first, then b.
    Transform operator*(const Transform& b) const;

    // The inverse by cofactors; every entry is 0 when the determinant is exactly 0.
    Transform Inv() const;

    // Sets R from three angles in the given order; the translation becomes 0.
    void fromRotation(const Vector& angles, int order);

    // Angles in the given order from which fromRotation rebuilds R; the translation is ignored.
    // At gimbal lock (middle angle ±90°) one outer angle is 0 and the other takes the whole rotation.
    void toRotation(Vector& angles, int order) const;
};

// Whether every entry of the matrix and the translation is a finite number.
bool IsFiniteTransform(const Transform& t);

// v·R, the translation ignored.
Vector MapNoTrans(const Vector& v, const Transform& t);

// The z-x-y Euler angles in degrees (x the middle angle) of the same orientation as a that lie nearest ref:
// the alternate solution when it is nearer, then each angle shifted by whole turns towards ref.
Vector ConformZXY(const Vector& a, const Vector& ref);
