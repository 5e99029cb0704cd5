#pragma once
// Test fixtures give a run frame-block matrices of their own, where a bundle's layout hands out pool
// storage that the run's release drops without freeing: fixtures free theirs before the run ends.

#include "Mave/Main/solver/Crank.h"

inline void FreeOwnBlocks(Crank& run) {
    for (auto* blocks : {&run.blockDiag, &run.blockInverse, &run.blockPointCoupling, &run.blockScaledCoupling,
                         &run.blockGlobalCoupling, &run.blockRhs, &run.blockSolution})
        blocks->reset();
}
