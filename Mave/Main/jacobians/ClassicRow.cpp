/*
 * Counts a scalar row in the error totals, then inserts it into the normal equations if asked to
 * and if its column groups fit.
 */
#include "Mave/Main/jacobians/ClassicRow.h"

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/solver/Crank.h"

namespace {

void Fill(Matrix3x1& m, const Vector& d) {
    m.store[0] = d.x;
    m.store[1] = d.y;
    m.store[2] = d.z;
}

}  // namespace

bool DenseGroupFits(const Crank& crank, int c) {
    // The last fitting group starts three before the end: with 12 rows and columns, 9 fits and 10
    // does not.
    return c >= 0 && c <= crank.reducedMatrix.rows - 3 && c <= crank.reducedMatrix.cols - 3 &&
           c <= crank.reducedRhs.rows - 3;
}

void AddClassicRow(Crank& crank, int insert, double& err, double& wt, int a, const Vector& A, int b,
                   const Vector& B, double v) {
    err += v * v;
    wt += 1;
    if (!insert || !DenseGroupFits(crank, a) || (b != -1 && !DenseGroupFits(crank, b))) return;
    Matrix3x1 blockA, blockB;
    Fill(blockA, A);
    Fill(blockB, B);
    crank.InsertConstraint(a, blockA, b, blockB, v);
}
