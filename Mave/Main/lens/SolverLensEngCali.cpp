/*
 * Forwards points to the engine with the stored focal factor c, after handling a missing or
 * identity engine itself.
 */
#include "Mave/Main/lens/SolverLensEngCali.h"

QvPoint SolverLensEngCali::LensApply(QvPoint p, double, int* inside) const {
    if (!engine) return {0, 0};
    if (engine->identity) {
        if (inside) *inside = 1;
        return p;
    }
    return engine->Apply(p, c, inside);
}

QvPoint SolverLensEngCali::LensRemove(QvPoint p, double, int* inside) const {
    if (!engine) return {0, 0};
    if (engine->identity) {
        if (inside) *inside = 1;
        return p;
    }
    return engine->Remove(p, c, inside);
}

void SolverLensEngCali::SetPaddedAspect(double aspect) {
    // Assigning destroys the previous engine, so no pointer to it may be kept.
    engine = std::make_unique<SolverLensEngine>(model, aspect);
}
