#pragma once
// The generator of the solver's fuzz: one process-wide RRand48 with fixed seeds, never reseeded, so a
// solve is repeatable. Shared without a lock: the solve's thread only.

#include "Mave/Base/RRand48.h"

extern RRand48 jiggle;
