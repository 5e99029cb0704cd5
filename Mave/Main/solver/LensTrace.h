#pragma once
// The solver's per-lens state, as far as the classic lens derivatives read it: the lens, the image aspect,
// the focal factors and the solver column of each classic parameter (negative when the parameter is not
// solved). The focal factor at a frame is c = focal·frameFocal[frame]. The trace owns the PartiaLens it
// makes (MakePartiaLens is defined with the derivatives, in Mave/Main/lens/PartiaLens.cpp).

#include <memory>
#include <vector>

#include "Mave/Main/lens/SolverLensModel.h"

class PartiaLens;

struct LensTrace {
    bool shotExcluded = false;  // the trace's shot is left out of the solve
    int lensType = kLensClassic;
    SolverLensModel lens = SolverLensModelInitial();  // the classic lens record
    double aspect = 1;                                // image aspect ratio
    double focal = 1;                                 // base focal factor F0
    std::vector<double> frameFocal;                   // per-frame factor q[frame]
    bool solveFrameFocal = false;                     // per-frame factors are solved
    std::vector<int> frameFocalColumn;                // per frame; negative: not solved at that frame

    // Solver columns, negative when not solved; the lens centre uses two consecutive columns.
    int focalColumn = -1;
    int kColumn = -1;
    int cubicColumn = -1;
    int quarticColumn = -1;
    int centerColumn = -1;
    int eccentricityColumn = -1;
    int squeezeColumn = -1;
    int anamorphicDistanceColumn = -1;

    std::unique_ptr<PartiaLens> partiaLens;

    LensTrace();
    LensTrace(LensTrace&&);
    LensTrace& operator=(LensTrace&&);
    ~LensTrace();

    // Makes the cheapest PartiaLens that covers what the classic lens uses or solves (none when the shot
    // is excluded or the lens is not classic), replacing the one held.
    void MakePartiaLens();
};
