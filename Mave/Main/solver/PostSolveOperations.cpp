/*
 * SolveFlex ignores its argument and returns at once, changing no state.
 */
#include "Mave/Main/solver/PostSolveOperations.h"

void FlexAccess::SolveFlex(int) {}
