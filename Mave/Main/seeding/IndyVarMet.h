#pragma once
// The minimiser of the individual-tracker timing solve: its unknowns are, camera by camera, the frame
// rate (timing mode 2) and the time offset (modes 1 and 2). The figure of merit writes them into the
// cameras and runs one pass; a pass with no weight scores a large finite value.

#include <vector>

#include "Mave/Main/numerics/VarMet.h"

class Individualize;

class IndyVarMet : public VarMet {
  public:
    // Bounds and start values from the cameras' shot rates and frame counts.
    explicit IndyVarMet(Individualize& indy);

    double MinV(int i) override { return lower[i]; }
    double MaxV(int i) override { return upper[i]; }
    double FOM() override;

    // Sets the minimiser up, searches from the start values and leaves params at the best point found.
    void Solve();

    Individualize& indy;
    std::vector<double> lower, upper, start;
    std::vector<double> best;  // params of the lowest figure of merit so far
    double bestFom = 0;
    double errorSum = 0;
    double weightSum = 0;
};
