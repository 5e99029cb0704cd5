#include "Mave/Main/solver/PostSolveOperations.h"

int Autoplace::Place(Pint, HWND, int) { return 0; }
