#pragma once
// The image lens map of the non-classic lens models: a SolverLensEngine evaluated with a fixed focal factor.
// The engine depends on the padded image's aspect, so the owner calls SetPaddedAspect before mapping points
// and before sharing the map. Conventions as in CaliMap.h; the aspect argument of the point routines is not
// read (the engine's own aspect counts).

#include <memory>

#include "Mave/Main/lens/CaliMap.h"
#include "Mave/Main/lens/SolverLensEngine.h"

class SolverLensEngCali : public CaliMap {
  public:
    // c: the focal factor 1/tan(h/2) for the horizontal field of view h.
    SolverLensEngCali(const SolverLensModel& model, double c) : model(model), c(c) {}

    // 1 when the model does not distort.
    int Idle() const override { return model.IsDistorted() ? 0 : 1; }
    // The engine's apply and remove. Without an engine they return (0, 0) and leave *inside as it was; for a
    // lens that does not distort they return p, inside 1.
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    QvPoint LensRemove(QvPoint p, double aspect, int* inside) const override;
    // Builds the engine for the model at that aspect, replacing any engine held. Not while others map points.
    void SetPaddedAspect(double aspect) override;

    SolverLensModel model;
    std::unique_ptr<SolverLensEngine> engine;
    double c;
};
