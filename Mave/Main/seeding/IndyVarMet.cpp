/*
 * Scores trial timings by writing them into the cameras and taking the weighted mean squared error
 * of one Eval pass. FOM remembers the lowest score and its parameters, and Solve restores them, so
 * the result does not depend on where Search stops.
 */
#include "Mave/Main/seeding/IndyVarMet.h"

#include "Mave/Main/seeding/Individualize.h"

namespace {

constexpr double kFrameMargin = 2.25;
constexpr double kNoWeightFom = 1e10;

}  // namespace

IndyVarMet::IndyVarMet(Individualize& indy) : indy(indy) {
    for (const auto& cam : indy.cameras) {
        const double rate = cam->rate;
        const double n = cam->frameCount > 0 ? cam->frameCount : 1;
        if (cam->timingMode == 2) {
            // The range allows 2.25 frames of drift over the shot: 90 frames at rate 30 give 29.25
            // to 30.75.
            lower.push_back(rate * (n - kFrameMargin) / n);
            upper.push_back(rate * (n + kFrameMargin) / n);
            start.push_back(rate);
        }
        if (cam->timingMode == 1 || cam->timingMode == 2) {
            lower.push_back(-kFrameMargin / rate);
            upper.push_back(kFrameMargin / rate);
            start.push_back(0);
        }
    }
}

double IndyVarMet::FOM() {
    int i = 0;
    for (auto& cam : indy.cameras) {
        // Params are consumed in the order the constructor pushed them, rate before offset;
        // changing one loop alone would mix them up.
        if (cam->timingMode == 2) cam->SetRate(params[i++]);
        if (cam->timingMode == 1 || cam->timingMode == 2) cam->offset = params[i++];
    }
    weightSum = 0;
    errorSum = indy.Eval(&weightSum);
    const double fom = weightSum != 0 ? errorSum / weightSum : kNoWeightFom;
    if (best.empty() || fom < bestFom) {
        best.assign(params, params + n);
        bestFom = fom;
    }
    return fom;
}

void IndyVarMet::Solve() {
    const int count = static_cast<int>(start.size());
    Setup(count);
    std::vector<double> u(count);
    for (int i = 0; i < count; ++i) u[i] = halfRange[i] != 0 ? (start[i] - centre[i]) / halfRange[i] : 0;
    Search(u.data());
    if (!best.empty())
        for (int i = 0; i < count; ++i) params[i] = best[i];
}
