#pragma once
// Matrix records with their own storage of three (3×1) or nine (3×3, row-major) doubles, as the
// constraint rows hand them over. Zeroed when made; never copied.

#include "Mave/Main/numerics/Matrix.h"

struct Matrix3x1 : Matrix {
    double store[3] = {0, 0, 0};
    Matrix3x1() : Matrix(store, 3, 1, 3) {}
    ~Matrix3x1() { data = nullptr; }
};

struct Matrix3x3 : Matrix {
    double store[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    Matrix3x3() : Matrix(store, 3, 3, 9) {}
    ~Matrix3x3() { data = nullptr; }
};
