#pragma once
// The usage record of a hierarchy tracking solve, kept in the process-wide jeo_condenser.

#include "Mave/Main/prefs/CondenseAnaLytics.h"
#include "Mave/Main/prefs/Lytic.h"

class JeoSolver;

// The records of the hierarchy solves of the process; created before main with flag 1.
extern CondenseAnaLytics jeo_condenser;

// The record of the solver's solve: its elements, variables, deformers, evidence and garbage layers.
Lytic JeoSolveRecord(const JeoSolver& solver);
