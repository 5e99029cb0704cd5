// Classic constraint rows and the hard-wired coordinate system, which the loop tests run without until
// their own code joins the core; this file goes when it does.

#include "Mave/Main/solver/Crank.h"

double Crank::InsertConstraints(int, double*, double*) { return 0; }
void Crank::ApplySoftLocks(double*, double*) {}
void Crank::ApplyObjectDistanceConstraints(double*, double*) {}
void ObjTrace::AdjustHardwiredConstraints(int) {}
void ObjTrace::ModifyHardwired(int) {}
