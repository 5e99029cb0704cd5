#pragma once
// The incremental rotation of the estimators' steps: Rx(a)·Ry(b)·Rz(c), column-vector convention, built
// exactly from sines and cosines. A step by (a, b, c) turns a pose's rotation R into this·R.

#include "Mave/Main/solver/PoseAngles.h"

Rot3 IncrementalTurn(double a, double b, double c);
