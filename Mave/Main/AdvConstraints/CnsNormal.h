#pragma once
// The direction a child constraint stands for in the rows of a compound constraint (Parallel,
// Perpendicular), as the child's trace gives it through CustomNormal(column, direction, derivative, 2)
// and HasCustomNormal().

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/Vector.h"

struct CnsNormal {
    int column = -1;               // first of the three solver columns that move the direction; −1 none
    Vector direction = {0, 0, 0};  // unit direction
    Matrix3x3 derivative;          // row i: direction component i, column j: the group's value j
    bool custom = false;           // derivative is used; otherwise the direction is the group's own values
};

// Reads the directions of two child traces with axis index 2: false, reading nothing, when either is
// null. Trace is any type with CustomNormal and HasCustomNormal (the constraint trace).
template <class Trace>
bool ReadCnsNormals(Trace* A, Trace* B, CnsNormal& a, CnsNormal& b) {
    if (A == nullptr || B == nullptr) return false;
    A->CustomNormal(a.column, a.direction, a.derivative, 2);
    a.custom = A->HasCustomNormal() != 0;
    B->CustomNormal(b.column, b.direction, b.derivative, 2);
    b.custom = B->HasCustomNormal() != 0;
    return true;
}
