#pragma once
// The orientation of a constraint shape: three angles (a, b, c) in radians and the matrix whose rows are
// the shape's local x, y and z axes in world coordinates; row 2 is the axis compound constraints use.

struct Vector;

// m[3 * row + column] of the orientation matrix of the angles.
void AdvCnsOrientation(const Vector& angles, double m[9]);
// The angles of an orientation matrix; a matrix whose row 0 and row 1 have no y part (the axis along
// world y) gives c = 0.
Vector AdvCnsAngles(const double m[9]);
