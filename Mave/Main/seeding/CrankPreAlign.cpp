/*
 * Forwards to PreAlignObject with MustNail's result, ignoring the second argument.
 */
#include "Mave/Main/seeding/PreAlign.h"
#include "Mave/Main/solver/Crank.h"

int Crank::PreAlign(int obj, int) { return PreAlignObject(*this, obj, MustNail(obj, -2, -1, nullptr)); }
