#pragma once
// The evaluator of the Tripod seeding: under a configuration (rotation, focal factor and zoom; no
// baseline) every shared tracker is a far point at the world size along the mean of its two rays, and the
// figure of merit is how well those points reproject. One thread.

#include <vector>

#include "Mave/Main/seeding/AutoConfig.h"
#include "Mave/Main/seeding/ConfigMet.h"
#include "Mave/Main/seeding/SeedStart.h"

class FarCranker {
  public:
    // √(Σ squared image residuals of both frames / 2n) in half image widths; fills points. 1e30 without
    // a shared tracker.
    double Eval(const AutoConfig& config);

    bool zoomFree = false;
    double aspect = 1, inverseAspect = 1;
    double worldSize = 1;
    SeedPairs pairs;
    std::vector<Vector> points;
};

// Minimiser of the rotation: tilt, pan, roll within ±80°, and the zoom in 0.5…2 when it is free.
class FarMet : public ConfigMet<FarCranker> {
  public:
    FarMet(FarCranker& cranker, const AutoConfig& start);
    double MinV(int i) override;
    double MaxV(int i) override;
    double FOM() override;
};
