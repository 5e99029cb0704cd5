#pragma once
// Eigenvalues and eigenvectors of a real symmetric matrix by the cyclic Jacobi method with threshold sweeps.
//
// a: order n = a.rows, row stride a.cols; only its diagonal and strict upper triangle are read, and the
// strict upper triangle is rotated towards zero in place (the diagonal and lower triangle stay). d is set to
// n×1 and receives the eigenvalues, unsorted; v is set to n×n and column p is the unit eigenvector of d[p].
// Returns true when the off-diagonal sum reached exactly zero (always for n ≤ 1), false when 50 sweeps did
// not get there, with the last sweep's estimates in d and v. Keeps no state: any thread.

#include "Mave/Main/numerics/Matrix.h"

bool JacobiEigen(Matrix& a, Matrix& d, Matrix& v);
