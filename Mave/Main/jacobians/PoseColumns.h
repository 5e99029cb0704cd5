#pragma once
// Where the pose unknowns of one object at one solver frame sit in the normal equations of the bundle
// step: rotation columns first in the frame's block, position columns three after them, or, at a held
// frame, the hold's shared position columns in the dense part. Found from the layout's indices, so the
// row and error-sum modes of a constraint pass over the same frames.

#include "Mave/Main/numerics/Vector.h"

class Crank;
struct Matrix;
struct ObjTrace;

struct PoseColumns {
    Matrix* matrix = nullptr;         // the frame block's matrix or the dense matrix; null when not allocated
    Matrix* rhs = nullptr;            // its right-hand side
    int first = -1;                   // first column (three of a pose part, one of a focal value); -1 none
    const Vector* current = nullptr;  // the value they step: the frame's position or the hold's

    bool Exists() const { return first >= 0; }
    // matrix[first + i][first + j] += value, when the matrices are allocated and hold the entry.
    void AddMatrix(int i, int j, double value) const;
    // rhs[first + i] += value, likewise.
    void AddRhs(int i, double value) const;
};

// The rotation columns of obj at frame k.
PoseColumns RotationColumns(Crank& crank, const ObjTrace& obj, int k);
// The position columns of obj at frame k; none for a tripod.
PoseColumns PositionColumns(Crank& crank, const ObjTrace& obj, int k);
