/*
 * Scores a rotation, focal factor and zoom by placing each shared tracker far away and measuring
 * how well it reprojects in both frames. FarMet feeds trial parameters to that score for the
 * minimiser.
 */
#include "Mave/Main/seeding/FarCranker.h"

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/SeedGeometry.h"

namespace {

constexpr double kNoFit = 1e30;

}  // namespace

double FarCranker::Eval(const AutoConfig& config) {
    const int n = pairs.Count();
    points.resize(n);
    if (n == 0) return kNoFit;
    const Rot3 M = SeedRotation(config.tilt, config.pan, config.roll);
    const Rot3 Mt = Transposed(M);
    const double f = config.focal, f2 = config.focal * config.zoom;
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        const double x1 = pairs.first[k].x, y1 = pairs.first[k].y * inverseAspect;
        const double x2 = pairs.second[k].x, y2 = pairs.second[k].y * inverseAspect;
        // The transpose turns the second ray back into the first frame. Two unit rays that agree
        // sum to length 2, so half the world size puts the point exactly at the world size; rays
        // that disagree put it nearer.
        const Vector X = (worldSize / 2) * (vecops::Normalized(SeedRay(x1, y1, f)) +
                                            Mt * vecops::Normalized(SeedRay(x2, y2, f2)));
        points[k] = X;
        sum += SeedProjectionError(X, f, x1, y1) + SeedProjectionError(M * X, f2, x2, y2);
    }
    return std::sqrt(sum / (2 * n));
}

FarMet::FarMet(FarCranker& cranker, const AutoConfig& start) : ConfigMet(cranker, start) {
    Setup(cranker.zoomFree ? 4 : 3);
}
double FarMet::MinV(int i) { return RotationParamMin(i); }
double FarMet::MaxV(int i) { return RotationParamMax(i); }
double FarMet::FOM() { return cranker_.Eval(WithRotation(fixed_, params, n)); }
