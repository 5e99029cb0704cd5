// Scale normalisation: the alignment of an object's solution (ObjTrace::ApplyAlign) belongs to the
// alignment subsystem; until it is built, applying a scale and transform changes nothing.

#include "Mave/Main/solver/ObjTrace.h"

void ObjTrace::ApplyAlign(double, const Transform&) {}
