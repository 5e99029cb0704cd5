#pragma once
// The evaluator of the Automatic seeding's two-view configurations (AutoConfig.h): it triangulates the
// trackers the two start frames share under a configuration and measures how well the points reproject,
// and refines a configuration with the two minimisers below. Holds only its inputs and the points of the
// last evaluation, so a copy serves another thread; one thread per copy.

#include <vector>

#include "Mave/Main/seeding/AutoConfig.h"
#include "Mave/Main/seeding/ConfigMet.h"
#include "Mave/Main/seeding/SeedStart.h"

class AutoCranker {
  public:
    // Figure of merit of a configuration: √(Σ squared image residuals of both frames / 2n) in half image
    // widths (VREval's for a 360VR shot); allFar treats every tracker as far. Fills points. 1e30 without a
    // shared tracker.
    double Eval(const AutoConfig& config, int allFar);
    // 360VR: √(Σ of both frames' VREval1 errors / n).
    double VREval(const AutoConfig& config, int allFar);
    // The squared sine of the angle between p and the unit ray r; 1 when p points away from r.
    static double VREval1(const Vector& p, const Vector& ray);
    // Refines the configuration in place: the rotation (and a free zoom) from zero angles, then, when that
    // fits within 0.025, the baseline as well. Sets fom.
    void Optim(AutoConfig* config);
    // Refines the baseline, the rotation (and a free zoom) from the configuration's values. Sets fom.
    void RefineWhole(AutoConfig* config);

    bool horizontalHint = true;  // the direction hint is neither Upwards nor Downwards
    bool zoomFree = false;
    bool is360VR = false;
    double aspect = 1, inverseAspect = 1;
    SeedPairs pairs;
    std::vector<Vector> points;  // per shared tracker, of the last evaluation
};

// Minimiser of the rotation: tilt, pan, roll within ±80°, and the zoom in 0.5…2 when it is free.
class AutoRotMet : public ConfigMet<AutoCranker> {
  public:
    AutoRotMet(AutoCranker& cranker, const AutoConfig& start);
    double MinV(int i) override;
    double MaxV(int i) override;
    double FOM() override;
};

// Minimiser of the whole configuration: heading and altitude within ±80° of their start, then as
// AutoRotMet.
class AutoVarMet : public ConfigMet<AutoCranker> {
  public:
    AutoVarMet(AutoCranker& cranker, const AutoConfig& start);
    double MinV(int i) override;
    double MaxV(int i) override;
    double FOM() override;
};
