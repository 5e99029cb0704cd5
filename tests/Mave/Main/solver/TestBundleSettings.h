#pragma once

#include "Mave/Main/solver/Crank.h"
#include "Rin/Clock.h"

// The bundle settings of a test solve: up to 200 iterations, no early stop, timed from now.
inline void ReadyForTestBundle(Crank& r) {
    r.maxIterations = 200;
    r.stopOnIterations = 0;
    r.hpixLimit = 0;
    r.troubleMode = 2;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    r.growthStart = now.QuadPart;
}
