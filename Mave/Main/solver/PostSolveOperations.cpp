#include "Mave/Main/solver/PostSolveOperations.h"

int Autoplace::Place(Pint, HWND, int) { return 0; }

double Individualize::Run(int volatile*) { return 0; }

void FlexAccess::SolveFlex(int) {}
