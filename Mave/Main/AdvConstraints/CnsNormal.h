#pragma once
// The direction a child constraint stands for in the rows of a compound constraint (Parallel,
// Perpendicular), as the child's trace gives it through CustomNormal(column, direction, derivative, 2)
// and HasCustomNormal().

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/Vector.h"

struct CnsNormal {
    int column = -1;                // first of the three solver columns that move the direction; −1 none
    Vector direction = {0, 0, 0};   // unit direction
    Matrix3x3 derivative;           // row i: direction component i, column j: the group's value j
    bool custom = false;            // derivative is used; otherwise the direction is the group's own values
};

// Reads child's direction with axis index 2. Trace is any type with CustomNormal and HasCustomNormal
// (the constraint trace).
template <class Trace>
void ReadCnsNormal(Trace& child, CnsNormal& out) {
    child.CustomNormal(out.column, out.direction, out.derivative, 2);
    out.custom = child.HasCustomNormal() != 0;
}
