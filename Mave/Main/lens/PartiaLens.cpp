/*
 * Evaluates the classic lens at a point and, on request, its derivatives for the camera solver.
 * MakePartiaLens picks the simplest of three evaluators that covers the lens's non-neutral values
 * and solved columns. The two distorting ones compute the radial term m, the factor g and the
 * mapped point, then J, and derive the focal columns from J. Lens model and aspect are copied at
 * construction, while focal factors and column numbers are read from the trace at each call, so a
 * changed model needs a new evaluator.
 */
#include "Mave/Main/lens/PartiaLens.h"

#include <cmath>

namespace {

// Writes (a, b) into column col of the two rows of P, when the column is solved.
inline void Column(Strident& P, int col, double a, double b) {
    if (col < 0) return;
    P.data[col] = a;
    P.data[P.stride + col] = b;
}

inline void Set(MStrident<2, 2>& J, double j00, double j01, double j10, double j11) {
    J.At(0, 0) = j00;
    J.At(0, 1) = j01;
    J.At(1, 0) = j10;
    J.At(1, 1) = j11;
}

}  // namespace

void LensTrace::MakePartiaLens() {
    // An excluded shot or another lens type leaves partiaLens holding whatever it held before.
    if (shotExcluded || advLensType != kLensClassic) return;
    const SolverLensModel& m = model;
    // A solved column counts even while its value is neutral: with cubic 0 but cubicColumn 4, only
    // the Maxi evaluator would write column 4. This test goes first because Maxi also handles k
    // and the centre.
    const bool maxi = squeezeColumn >= 0 || anamorphicDistanceColumn >= 0 || m.squeeze != 1 ||
                      m.eccentricity != 1 || eccentricityColumn >= 0 || m.quartic != 0 ||
                      quarticColumn >= 0 || m.cubic != 0 || cubicColumn >= 0;
    const bool quad = m.k != 0 || kColumn >= 0 || m.centerX != 0 || m.centerY != 0 || centerColumn >= 0;
    if (maxi)
        partiaLens.reset(new MaxiPartiaLens(this));
    else if (quad)
        partiaLens.reset(new QuadPartiaLens(this));
    else
        partiaLens.reset(new NullPartiaLens(this));
}

PartiaLens::PartiaLens(const LensTrace* owner)
    : trace(owner), model(owner->model), aspect(owner->aspect), aspect2(owner->aspect * owner->aspect) {}

double PartiaLens::FrameFactor(int frame) const {
    const auto& q = trace->focal;
    // A frame outside the list gets factor 1, so c falls back to F0 alone.
    return frame >= 0 && frame < static_cast<int>(q.size()) ? q[frame] : 1;
}

bool PartiaLens::WritesG(int frame) const {
    const auto& cols = trace->frameFocalColumn;
    return trace->solveFrameFocal && frame >= 0 && frame < static_cast<int>(cols.size()) && cols[frame] >= 0;
}

// In the derivatives below, with focalRelative the radius term m = (…)/c² carries 1/c² into J, and, because
// the point scales with the focal factor, m itself does not change along the focal column: the term
// w·m·(x, y′) that J·(x, y′) adds for it is taken off again.
void MaxiPartiaLens::Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P,
                          MStrident<2, 1>& G, int mode) const {
    const LensTrace& tr = *trace;
    const double x = p.x, y = p.y, F0 = tr.focalScale, q = FrameFactor(frame), c = F0 * q;
    const double D = model.anamorphicDistance, sq = model.squeeze, ecc = model.eccentricity;
    const double den = sq * (D - c) + c;
    // The shortcut for sq = 1 avoids 0/0 when D is 0. With sq = 2, D = 10 and c = 2, den is 18 and
    // s is about 0.556.
    const double s = sq == 1 ? 1 : D / den;
    const double yp = s * y;
    const bool relative = model.focalRelative != 0;
    double m = aspect2 * x * x + ecc * yp * yp;
    if (relative) m = m / (c * c);
    const bool cubic = model.cubic != 0 || tr.cubicColumn >= 0;
    // The root is needed only if the cubic term has a value or a column; u is m^1.5, the factor of
    // that column.
    const double t = cubic ? std::sqrt(m) : 0, u = m * t;
    const double g = model.quartic * m * m + model.cubic * u + model.k * m + 1;
    out = {x * g + model.centerX, yp * g + model.centerY};
    if (mode == 1) return;

    // w is 2·dg/dm, the 2 coming from differentiating the squares in m.
    const double w = 2 * model.k + 4 * model.quartic * m + 3 * model.cubic * t;
    const double wj = relative ? w / (c * c) : w;
    const double j00 = wj * aspect2 * x * x + g, j01 = wj * ecc * yp * x;
    const double j10 = wj * aspect2 * x * yp, j11 = wj * ecc * yp * yp + g;
    Set(J, j00, j01, j10, j11);
    double vx = j00 * x + j01 * yp, vy = j10 * x + j11 * yp;
    // Example with aspect 1, k = 0.1, p = (1, 0), c = 2: m = 0.25, g = 1.025, j00 = 1.075. Taking
    // off w·m·x = 0.05 leaves 1.025, which is g.
    if (relative) {
        vx = vx - w * m * x;
        vy = vy - w * m * yp;
    }
    // Along the focal factor the squeeze s = D/(sq·(D − c) + c) changes too, whenever it is not 1.
    double bx = 0, by = 0;
    if (sq != 1 || tr.squeezeColumn >= 0 || tr.anamorphicDistanceColumn >= 0) {
        const double K = den != 0 ? 1 / (den * den) : 0;
        // Ly and My are ∂out/∂s; the columns below multiply them by ds/dsq, ds/dD and, in b,
        // ds/dc.
        const double Ly = ecc * yp * x * wj * y, My = (ecc * yp * yp * wj + g) * y;
        Column(P, tr.squeezeColumn, D * (c - D) * K * Ly, D * (c - D) * K * My);
        Column(P, tr.anamorphicDistanceColumn, c * (1 - sq) * K * Ly, c * (1 - sq) * K * My);
        const double b = D * (sq - 1) * K;
        bx = b * Ly;
        by = b * My;
    }
    // Since c = F0·q, the squeeze part is scaled by dc/dF0 = q here and by dc/dq = F0 in G.
    Column(P, tr.focalColumn, (1 / F0) * vx + q * bx, (1 / F0) * vy + q * by);
    if (WritesG(frame)) {
        G.At(0, 0) = (1 / q) * vx + F0 * bx;
        G.At(1, 0) = (1 / q) * vy + F0 * by;
    }
    Column(P, tr.kColumn, m * x, m * yp);
    Column(P, tr.cubicColumn, u * x, u * yp);
    Column(P, tr.quarticColumn, m * m * x, m * m * yp);
    Column(P, tr.centerColumn, 1, 0);
    // The guard is needed: an unsolved centre at -1 would make this column 0, pass the check in
    // Column and overwrite another parameter.
    if (tr.centerColumn >= 0) Column(P, tr.centerColumn + 1, 0, 1);
    const double Y = relative ? yp / c : yp;
    // This is dg/dm times dm/decc, where dm/decc is yp², divided by c² when the radius is
    // relative.
    const double h = (2 * model.quartic * m + 1.5 * model.cubic * t + model.k) * Y * Y;
    Column(P, tr.eccentricityColumn, h * x, h * yp);
}

void QuadPartiaLens::Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P,
                          MStrident<2, 1>& G, int mode) const {
    const LensTrace& tr = *trace;
    const double x = p.x, y = p.y, F0 = tr.focalScale, q = FrameFactor(frame), c = F0 * q;
    const bool relative = model.focalRelative != 0;
    double m = aspect2 * x * x + y * y;
    if (relative) m = m / (c * c);
    // With aspect 1, k = 0.1, p = (1, 2) and no relative radius, m = 5 and g = 1.5, so the point
    // becomes (1.5, 3) plus the centre.
    const double g = model.k * m + 1;
    out = {x * g + model.centerX, y * g + model.centerY};
    if (mode == 1) return;

    const double w = 2 * model.k, wj = relative ? w / (c * c) : w;
    const double j00 = wj * aspect2 * x * x + g, j01 = wj * x * y, j10 = wj * aspect2 * x * y,
                 j11 = wj * y * y + g;
    Set(J, j00, j01, j10, j11);
    double vx = j00 * x + j01 * y, vy = j10 * x + j11 * y;
    if (relative) {
        vx = vx - w * m * x;
        vy = vy - w * m * y;
    }
    Column(P, tr.focalColumn, (1 / F0) * vx, (1 / F0) * vy);
    if (WritesG(frame)) {
        G.At(0, 0) = (1 / q) * vx;
        G.At(1, 0) = (1 / q) * vy;
    }
    Column(P, tr.kColumn, m * x, m * y);
    Column(P, tr.centerColumn, 1, 0);
    if (tr.centerColumn >= 0) Column(P, tr.centerColumn + 1, 0, 1);
}

void NullPartiaLens::Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P,
                          MStrident<2, 1>& G, int mode) const {
    out = p;
    if (mode == 1) return;
    Set(J, 1, 0, 0, 1);
    const double F0 = trace->focalScale, q = FrameFactor(frame);
    // The undistorted point simply scales with the focal factor, so its derivative is p/F0, and
    // p/q along the frame factor.
    Column(P, trace->focalColumn, p.x / F0, p.y / F0);
    if (WritesG(frame)) {
        G.At(0, 0) = p.x / q;
        G.At(1, 0) = p.y / q;
    }
}
