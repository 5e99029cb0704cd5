#pragma once
// One scalar row of the classic constraints and the hard-wired coordinate system, in the row
// convention of the normal equations: derivative blocks already weighted, value v = w·(target − current)
// on tracker point groups (three dense columns named by the first, −1 none).

#include "Mave/Main/numerics/Vector.h"

class Crank;

// Whether group c names three columns of the dense part of the normal equations.
bool DenseGroupFits(const Crank& crank, int c);

// Adds v² to err and 1 to wt and, with insert, hands the row to Crank::InsertConstraint when group a
// fits and group b is −1 (a one-group row; B is not read) or fits too. A row on other groups is
// counted only.
void AddClassicRow(Crank& crank, int insert, double& err, double& wt, int a, const Vector& A, int b,
                   const Vector& B, double v);
