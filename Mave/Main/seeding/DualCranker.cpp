/*
 * Scores how well a stereo rig explains paired tracker positions and adjusts the rig to lower that
 * score. OptimTL builds a DualVarMet, whose FOM writes trial parameters into a working
 * configuration and passes it to Eval; Eval triangulates each record, projects the point back into
 * both eyes and sums the squared misses. RigCentre and RigRotation define the geometry, and RigOf
 * inverts them, so a change of angle order or sign must be made in all three.
 */
#include "Mave/Main/seeding/DualCranker.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/MinimiseFrom.h"

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kNoFit = 1e30;
constexpr double kWideRefineBelow = 0.025;
constexpr double kRigAngleBound = 30 * kRadians;
constexpr double kTurnBound[2] = {30 * kRadians, 60 * kRadians};  // by effort
constexpr double kRatioLow = 0.85, kRatioHigh = 1.15;
constexpr int kFields = 6;

Rot3 Rx(double a) { return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; }
Rot3 Ry(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
Rot3 Rz(double a) { return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

// Inverse of the projection in Residual: y changes sign and is scaled by the inverse aspect, so
// both axes share one unit.
Vector Ray(const QvPoint& p, double f, double inverseAspect) {
    return {p.x / f, -p.y * inverseAspect / f, -1};
}

// The midpoint of closest approach of the rays a·s (from the origin) and T + b·t; parallel rays take
// parameters 0.
Vector Midpoint(const Vector& a, const Vector& T, const Vector& b) {
    // Setting the derivatives of |a·s − T − b·t|² to zero gives two linear equations, solved here
    // by determinants. With a = (0,0,−1), T = (1,0,0), b = (−1,0,−1): det = 1, s = 1, t = 1, and
    // both rays meet at (0,0,−1).
    const double aa = vecops::Dot(a, a), bb = vecops::Dot(b, b), ab = vecops::Dot(a, b);
    const double aT = vecops::Dot(a, T), bT = vecops::Dot(b, T);
    const double det = aa * bb - ab * ab;
    double s = 0, t = 0;
    if (det != 0) {
        s = (aT * bb - ab * bT) / det;
        t = (aT * ab - aa * bT) / det;
    }
    return 0.5 * (s * a + (T + t * b));
}

// Squared image residual of the camera point q at focal f against the observation p.
double Residual(const Vector& q, double f, const QvPoint& p, double inverseAspect) {
    // A point in the eye's own plane (z = 0) has no projection; it counts as the image centre,
    // which avoids a division by zero.
    const double x = q.z != 0 ? f * q.x / -q.z : 0, y = q.z != 0 ? -f * q.y / -q.z : 0;
    const double dx = p.x - x, dy = p.y * inverseAspect - y;
    return dx * dx + dy * dy;
}

}  // namespace

Vector DualCranker::RigCentre(const DualConfig& c) const {
    const double theta = c.direction + halfVergence * c.vergence;
    const double ce = std::cos(c.elevation);
    return c.distance * Vector{sign * ce * std::cos(theta), std::sin(c.elevation), -ce * std::sin(theta)};
}

Rot3 DualCranker::RigRotation(const DualConfig& c) const {
    return Ry(sign * c.vergence) * Rx(c.tilt) * Rz(c.roll);
}

Vector DualCranker::Triangulate(const DualConfig& c, const DualRecord& r) const {
    const double fr = swapFocals ? c.focal * c.ratio : c.focal;
    const double fo = swapFocals ? c.focal : c.focal * c.ratio;
    const Vector A = vecops::Normalized(Ray(r.reference, fr, inverseAspect));
    const Vector B = vecops::Normalized(RigRotation(c) * Ray(r.other, fo, inverseAspect));
    // A far pair yields a direction, not a position, so Eval must not subtract the rig centre from
    // it.
    if (r.far) return 0.5 * (A + B);
    const Vector X = Midpoint(A, RigCentre(c), B);
    // A crossing level with or behind the reference eye is replaced by a distant point ahead,
    // about 200 units along the mean ray when the two nearly agree.
    return X.z >= 0 ? 100 * (A + B) : X;
}

double DualCranker::Eval(const DualConfig& c) const {
    if (records.empty()) return kNoFit;
    const double fr = swapFocals ? c.focal * c.ratio : c.focal;
    const double fo = swapFocals ? c.focal : c.focal * c.ratio;
    // The transpose of a rotation is its inverse, so Rt takes reference coordinates into the other
    // eye's.
    const Rot3 Rt = Transposed(RigRotation(c));
    const Vector T = RigCentre(c);
    double sum = 0;
    for (const DualRecord& r : records) {
        const Vector X = Triangulate(c, r);
        sum += Residual(X, fr, r.reference, inverseAspect);
        sum += Residual(Rt * (r.far ? X : X - T), fo, r.other, inverseAspect);
    }
    return std::sqrt(sum / (2.0 * static_cast<double>(records.size())));
}

DualConfig DualCranker::RigOf(const Vector& T, const Rot3& R, double focal, double ratio) const {
    // R = Ry(s·ψ)·Rx(τ)·Rz(ρ): R[1][2] = −sin τ, R[0][2] : R[2][2] and R[1][0] : R[1][1] give s·ψ and ρ.
    DualConfig c{0, vecops::Length(T), 0, 0, 0, 0, 0, focal, ratio};
    c.vergence = sign * std::atan2(R.m[0][2], R.m[2][2]);
    // Rounding can push the sine slightly past ±1, where asin returns NaN, hence the clamp.
    c.tilt = std::asin(std::clamp(-R.m[1][2], -1.0, 1.0));
    c.roll = std::atan2(R.m[1][0], R.m[1][1]);
    // At zero distance the centre has no direction, so both angles stay 0 and the division is
    // skipped.
    if (c.distance > 0) {
        c.elevation = std::asin(std::clamp(T.y / c.distance, -1.0, 1.0));
        // Needs the vergence found above, because RigCentre adds h·ψ back: a measured angle of 0.3
        // with h = 0.5 and ψ = 0.2 gives direction 0.2.
        c.direction = std::atan2(-T.z, sign * T.x) - halfVergence * c.vergence;
    }
    return c;
}

void DualCranker::OptimTL(DualConfig* config) const {
    DualConfig& c = *config;
    if (movingObjects) {
        // These bounds are never read, since all six rig fields are flagged as fixed.
        const double none[kFields] = {};
        if (ratioFree)
            DualVarMet(
                *this, c, true,
                kDualDistance | kDualDirection | kDualElevation | kDualVergence | kDualTilt | kDualRoll, none,
                none)
                .Optim(c);
        else
            c.fom = Eval(c);
        return;
    }
    const double m = kTurnBound[effort != 0 ? 1 : 0];
    // Direction and elevation may move 30° either way from the incoming values, while the turn
    // limits are absolute. The distance entries go unused because its bit is always set below.
    const double lower[kFields] = {
        c.distance, c.direction - kRigAngleBound, c.elevation - kRigAngleBound, -m, -m, -m};
    const double upper[kFields] = {
        c.distance, c.direction + kRigAngleBound, c.elevation + kRigAngleBound, m, m, m};
    const int flags = fixedFlags | kDualDistance | channelFixed;
    double* turns[3] = {&c.vergence, &c.tilt, &c.roll};
    const int turnBits[3] = {kDualVergence, kDualTilt, kDualRoll};
    // Must precede the searches: DualVarMet copies the configuration, and held turns keep whatever
    // value it has then.
    for (int k = 0; k < 3; ++k) *turns[k] = (channelFixed & turnBits[k]) ? channelValue[k] : 0;
    DualVarMet(*this, c, ratioFree, flags | kDualDirection | kDualElevation, lower, upper).Optim(c);
    if (c.fom <= kWideRefineBelow) DualVarMet(*this, c, ratioFree, flags, lower, upper).Optim(c);
}

DualVarMet::DualVarMet(const DualCranker& cranker, const DualConfig& start, bool ratioFree, int fixedFlags,
                       const double lower[6], const double upper[6])
    : cranker_(cranker), work_(start) {
    for (int i = 0; i < kFields; ++i) {
        // Free fields are packed, so search parameter i belongs to fields_[i]: with flags 7,
        // parameters 0, 1, 2 are vergence, tilt and roll.
        if (fixedFlags & (1 << i)) continue;
        fields_.push_back(i);
        lo_.push_back(lower[i]);
        hi_.push_back(upper[i]);
    }
    if (ratioFree) {
        fields_.push_back(-1);
        lo_.push_back(kRatioLow);
        hi_.push_back(kRatioHigh);
    }
}

double& DualVarMet::Field(DualConfig& c, int i) const {
    switch (i) {
        case 0:
            return c.distance;
        case 1:
            return c.direction;
        case 2:
            return c.elevation;
        case 3:
            return c.vergence;
        case 4:
            return c.tilt;
        case 5:
            return c.roll;
        default:
            return c.ratio;
    }
}

double DualVarMet::MinV(int i) { return lo_[i]; }
double DualVarMet::MaxV(int i) { return hi_[i]; }

double DualVarMet::FOM() {
    for (int i = 0; i < n; ++i) Field(work_, fields_[i]) = params[i];
    return cranker_.Eval(work_);
}

// Pass the configuration given to the constructor: held fields are evaluated from work_, but only
// the free ones are written back to c.
void DualVarMet::Optim(DualConfig& c) {
    const int count = static_cast<int>(fields_.size());
    if (count == 0) {
        c.fom = cranker_.Eval(c);
        return;
    }
    Setup(count);
    std::vector<double> values(count);
    for (int i = 0; i < count; ++i) values[i] = Field(c, fields_[i]);
    c.fom = MinimiseFrom(*this, values.data());
    for (int i = 0; i < count; ++i) Field(c, fields_[i]) = values[i];
}
