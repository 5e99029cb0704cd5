// FlexSolver::SolveSystem: block elimination without pivoting of the block-banded normal equations.

#include "Mave/Main/seeding/FlexSolver.h"

namespace {

// a -= b·c for 3x3 blocks (c a block) or a 3x1 right-hand side (c a vector).
void SubtractProduct(Matrix& a, const Matrix3x3& b, const Matrix& c) {
    const int cols = static_cast<int>(c.cols);
    double product[9];
    Matrix p(product, 3, cols, 3 * cols);
    p.Mul(b, c);
    for (int i = 0; i < 3 * cols; ++i) a.data[i] -= product[i];
    p.data = nullptr;
}

// a := b·a.
void MultiplyInto(Matrix& a, const Matrix3x3& b) {
    const int cols = static_cast<int>(a.cols);
    double product[9];
    Matrix p(product, 3, cols, 3 * cols);
    p.Mul(b, a);
    for (int i = 0; i < 3 * cols; ++i) a.data[i] = product[i];
    p.data = nullptr;
}

}  // namespace

void FlexSolver::SolveSystem() {
    // A(j, j + d) is blocks[d + 2][j]; blocks whose column lies outside the chain stay zero.
    auto A = [this](int row, int col) -> Matrix3x3& { return blocks[col - row + 2][row]; };
    Matrix3x3 D;
    for (int j = 0; j + 1 < n; ++j) {
        D.Inv3x3(A(j, j));
        MultiplyInto(A(j, j + 1), D);
        MultiplyInto(blocks[4][j], D);
        MultiplyInto(rhs[j], D);
        SubtractProduct(A(j + 1, j + 1), A(j + 1, j), A(j, j + 1));
        SubtractProduct(blocks[3][j + 1], A(j + 1, j), blocks[4][j]);
        SubtractProduct(rhs[j + 1], A(j + 1, j), rhs[j]);
        if (j + 2 < n) {
            SubtractProduct(A(j + 2, j + 1), A(j + 2, j), A(j, j + 1));
            SubtractProduct(A(j + 2, j + 2), A(j + 2, j), A(j, j + 2));
            SubtractProduct(rhs[j + 2], A(j + 2, j), rhs[j]);
        }
    }
    D.Inv3x3(A(n - 1, n - 1));
    MultiplyInto(rhs[n - 1], D);
    for (int k = n - 2; k >= 0; --k) {
        SubtractProduct(rhs[k], A(k, k + 1), rhs[k + 1]);
        if (k <= n - 3) SubtractProduct(rhs[k], A(k, k + 2), rhs[k + 2]);
    }
    for (int j = 0; j < n; ++j) step[j] = {rhs[j].store[0], rhs[j].store[1], rhs[j].store[2]};
}
