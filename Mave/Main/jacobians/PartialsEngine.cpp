/*
 * Readies a lens engine in two steps: one routine writes neutral model values, the other lays a
 * lens's type, coefficients and aspect at one frame over them.
 */
#include "Mave/Main/jacobians/PartialsEngine.h"

#include <cmath>

#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/solver/LensTrace.h"

void ResetEngineModel(SolverLensEngine& engine) {
    SolverLensModel& m = engine.model;
    m.k = m.cubic = m.quartic = m.centerX = m.centerY = 0;
    m.eccentricity = 1;
    m.anamorphicDistance = 1 / std::tan(M_PI / 6);
    m.squeeze = 1;
    m.focalRelative = 0;
}

void SetupEngine(SolverLensEngine& engine, const LensTrace& lens, int frame) {
    SolverLensModel& m = engine.model;
    m.type = lens.advLensType;
    m.adv[kAdvTakingSqueeze] = lens.model.adv[kAdvTakingSqueeze];
    // Stops short of the taking-squeeze slot, which was copied from the lens's model just above.
    for (int i = 0; i < lens.nCoeffs && i < kAdvTakingSqueeze; ++i) m.adv[i] = lens.coeffs[i]->Value(frame);
    engine.notClassic = m.type != kLensClassic;
    engine.identity = 0;
    engine.aspect = lens.aspect;
    const bool known = m.type > kLensClassic && m.type <= kLensTypeCount;
    // Cleared first, so an unknown type cannot keep the previous lens's evaluator.
    engine.eval = nullptr;
    if (known) engine.SetupAdvanced();
}
