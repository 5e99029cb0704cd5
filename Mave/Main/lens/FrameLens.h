#pragma once
// The lens of one prepared frame as the lens-map manager reads it: the frame description fills one from its
// fields. A plain view: it holds no reference on lensMap and does not own adv.

#include <cstdint>

#include "Mave/Main/lens/SolverLensModel.h"

class CaliMap;

struct FrameLens {
    CaliMap* lensMap = nullptr;            // the frame's own lens-file map, null when it has none
    int32_t type = kLensClassic;           // lens model type
    double k = 0, cubic = 0, quartic = 0;  // classic radial terms
    double squeeze = 1;                    // classic vertical squeeze
    double eccentricity = 1;               // classic weight of y² in r²; may be negative
    double pixelAspect = 1;
    const double* adv = nullptr;  // advanced coefficients of the other types
    int advCount = 0;
};
