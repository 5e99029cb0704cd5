// Moving, rotating and scaling what a solve wrote for an object and the objects that depend on it.

#include "Mave/Main/solver/Phase.h"

int Phase::ApplyTransform(Pint, int, double, const Transform&, int) { return 0; }
Pint Phase::IndirectFrom(Pint) { return -1; }
