/*
 * Builds the lens engine for one frame and wraps its two mappings so that an identity lens passes
 * points through untouched.
 */
#include "Mave/Main/seeding/BuildFrameLens.h"

#include <cmath>

#include "Mave/Main/solver/LensTrace.h"

namespace {

// The last coefficient slot belongs to the pixel aspect; BuildFrameLens stops before it, so
// surplus coefficient tracks cannot overwrite it.
constexpr int kPixelAspectSlot = kAdvLensCoefficients - 1;

SolverLensModel NeutralModel(int type) {
    SolverLensModel m{};
    m.eccentricity = 1;
    // 1 / tan 30° = 1.732, the focal length of a 60 degree view in half widths.
    m.anamorphicDistance = 1 / std::tan(M_PI / 6);
    m.squeeze = 1;
    m.type = type;
    return m;
}

}  // namespace

SolverLensEngine BuildFrameLens(const LensTrace& lens, int frame) {
    if (lens.advLensType == kLensClassic) return SolverLensEngine(lens.model, lens.aspect);
    SolverLensModel m = NeutralModel(lens.advLensType);
    m.adv[kPixelAspectSlot] = lens.pixelAspect;
    const int n = static_cast<int>(lens.coeffs.size());
    for (int i = 0; i < n && i < kPixelAspectSlot; ++i) m.adv[i] = lens.coeffs[i]->Value(frame);
    SolverLensEngine engine(m, lens.aspect);
    // Forces the mapping to run even if the constructor took the neutral classic terms for an
    // undistorted lens.
    engine.identity = 0;
    return engine;
}

QvPoint Undistort(const SolverLensEngine& engine, QvPoint p, double c) {
    return engine.identity ? p : engine.Remove(p, c, nullptr);
}

QvPoint Distort(const SolverLensEngine& engine, QvPoint p, double c) {
    return engine.identity ? p : engine.Apply(p, c, nullptr);
}

double AnamorphicDistanceAt(const LensTrace& lens, int frame) {
    return lens.anamorphTrace ? lens.anamorphTrace->Value(frame) : 0;
}
