#pragma once
// Rotation matrices of the solver's traces and their (tilt, pan, roll) angle form, in radians.
// Rot3 uses the column-vector convention: a direction d maps to R·d. Rx, Ry, Rz are the right-handed
// rotations about X, Y, Z; F is the fixed matrix with rows (1, 0, 0), (0, 0, 1), (0, -1, 0).
//   object convention (kind other than 0): R = Rz(pan)·Rx(tilt)·Ry(roll)
//   camera convention (kind 0):            R = F·Ry(roll)·Rx(-tilt)·Rz(-pan)
// The angle vector is (tilt, pan, roll) = (x, y, z).

#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

struct Rot3 {
    double m[3][3];
};

Rot3 Rot3Identity();
Rot3 operator*(const Rot3& a, const Rot3& b);
Rot3 Transposed(const Rot3& a);
// R·v.
Vector operator*(const Rot3& r, const Vector& v);
// The 3x3 part of a row-vector transform, element for element, and back (translation 0).
Rot3 Rot3FromTransform(const Transform& x);
Transform TransformFromRot3(const Rot3& r, const Vector& t);

// The angles of R in the convention of kind. Exact inverse of RfromTPR for |tilt| < 90 degrees; at
// the gimbal limit roll is 0 and pan takes the whole turn about the vertical.
void TPRfromR(Vector& angles, const Rot3& R, int kind);
// The rotation of the angles in the convention of kind.
void RfromTPR(Rot3& R, const Vector& angles, int kind);
