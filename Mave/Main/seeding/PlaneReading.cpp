/*
 * Derives the flipped reading from the seed's own geometry, without looking at image positions.
 * FitPlane gives the normal and distance of the plane, OtherPlaneReading turns them and the seed's
 * rotation and baseline into a 3×3 map between the views, and the eigenvectors of that map yield
 * two candidate rotations, of which the one farther from the seed's is taken. Eigen3 serves both
 * the plane fit and the split. Degenerate input ends in false at each stage, but the last angle
 * test runs after other has been written, so the result must be checked before other is used.
 */
#include "Mave/Main/seeding/PlaneReading.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/JacobiEigen.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/SeedGeometry.h"

namespace {

constexpr double kFlatness = 0.05;  // largest plane thickness, a fraction of the points' spread
constexpr int kPlanePoints = 6;

// Eigenvalues of the symmetric 3×3 matrix a, largest first, with their unit eigenvectors.
bool Eigen3(const double (&a)[3][3], double (&value)[3], Vector (&vector)[3]) {
    Matrix m, d, v;
    m.SetSize(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.data[3 * r + c] = a[r][c];
    if (!JacobiEigen(m, d, v)) return false;
    int order[3] = {0, 1, 2};
    // The indices are sorted, not the values, so each eigenvector can follow its eigenvalue:
    // diagonal 2, 9, 4 gives order 1, 2, 0.
    std::sort(order, order + 3, [&](int p, int q) { return d.data[p] > d.data[q]; });
    for (int k = 0; k < 3; ++k) {
        value[k] = d.data[order[k]];
        // The eigenvectors are the columns of v, hence the stride of 3.
        vector[k] = {v.data[order[k]], v.data[3 + order[k]], v.data[6 + order[k]]};
    }
    return true;
}

// The best plane n·X = d (d ≥ 0) through the points; false when they are not nearly on one.
bool FitPlane(const std::vector<Vector>& points, const std::vector<uint8_t>& isFar, Vector& n, double& d) {
    Vector c{0, 0, 0};
    int count = 0;
    for (size_t k = 0; k < points.size(); ++k)
        if (!isFar[k]) {
            c = c + points[k];
            ++count;
        }
    if (count < kPlanePoints) return false;
    c = (1.0 / count) * c;
    double scatter[3][3] = {};
    for (size_t k = 0; k < points.size(); ++k) {
        if (isFar[k]) continue;
        const Vector p = points[k] - c;
        const double q[3] = {p.x, p.y, p.z};
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) scatter[r][s] += q[r] * q[s];
    }
    double value[3];
    Vector vector[3];
    if (!Eigen3(scatter, value, vector) || !(value[0] > 0)) return false;
    // Eigenvalues of the scatter are squared lengths, so the flatness limit is squared too: the
    // smallest may be at most 0.0025 of the largest.
    if (value[2] > kFlatness * kFlatness * value[0]) return false;
    n = vector[2];
    d = vecops::Dot(n, c);
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // The map below divides by d, so a plane that nearly holds the first camera is refused. With
    // an RMS spread of 10 along the longest axis, d must exceed 0.5.
    return d > kFlatness * std::sqrt(value[0] / count);
}

Rot3 FromColumns(const Vector& a, const Vector& b, const Vector& c) {
    return {{{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}}};
}
double Distance(const Rot3& a, const Rot3& b) {
    double sum = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += (a.m[r][c] - b.m[r][c]) * (a.m[r][c] - b.m[r][c]);
    return std::sqrt(sum);
}

}  // namespace

bool OtherPlaneReading(const AutoConfig& config, bool horizontalHint, const std::vector<Vector>& points,
                       const std::vector<uint8_t>& isFar, AutoConfig& other) {
    Vector n;
    double d = 0;
    if (!FitPlane(points, isFar, n, d)) return false;
    // The plane's map from first-camera to second-camera coordinates: H = M·(I − T·nᵀ/d).
    const Rot3 M = SeedRotation(config.tilt, config.pan, config.roll);
    const Vector T = SeedBaseline(config, horizontalHint);
    Rot3 H{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                H.m[r][c] += M.m[r][k] * ((k == c ? 1 : 0) - vecops::At(T, k) * vecops::At(n, c) / d);
    double HtH[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) HtH[r][c] += H.m[k][r] * H.m[k][c];
    double s[3];
    Vector v[3];
    if (!Eigen3(HtH, s, v) || !(s[1] > 0)) return false;
    // A map of the form R + t·Nᵀ has a middle singular value of 1, so H is divided by its own.
    // Eigenvalues 8, 4, 1 of HᵀH become 2, 1, 0.25.
    for (auto& row : H.m)
        for (double& e : row) e /= std::sqrt(s[1]);
    const double s1 = s[0] / s[1], s3 = s[2] / s[1];
    // Equal outer eigenvalues mean H is a plain rotation, which has no second reading and would
    // make den zero.
    if (!(s1 - s3 > 1e-12)) return false;
    // The two rotations R with H = R + t·Nᵀ: one is M, the other the flipped reading.
    const double a = std::sqrt(std::max(1 - s3, 0.0)), b = std::sqrt(std::max(s1 - 1, 0.0));
    const double den = std::sqrt(s1 - s3);
    Rot3 R{};
    Vector N{0, 0, 0};
    double farthest = -1;
    for (double sign : {1.0, -1.0}) {
        // u is a unit direction whose length H preserves. For s1 = 2 and s3 = 0.25, |Hu|² =
        // (0.75·2 + 1·0.25) / 1.75 = 1. As v[1] keeps its length too, H moves the pair rigidly,
        // and that motion fixes a candidate rotation.
        const Vector u = (1 / den) * (a * v[0] + sign * b * v[2]);
        const Vector Hv = H * v[1], Hu = H * u;
        const Rot3 candidate = FromColumns(Hv, Hu, vecops::Cross(Hv, Hu)) *
                               Transposed(FromColumns(v[1], u, vecops::Cross(v[1], u)));
        const double apart = Distance(candidate, M);
        if (apart > farthest) {
            farthest = apart;
            R = candidate;
            N = vecops::Cross(v[1], u);
        }
    }
    // Both candidates agree with the seed's rotation, so there is no distinct reading to offer.
    if (farthest < 1e-6) return false;
    Vector t{0, 0, 0};  // (H − R)·N
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) vecops::At(t, r) += (H.m[r][c] - R.m[r][c]) * vecops::At(N, c);
    // The flipped plane must hold every point in front of the first camera.
    double low = 1e300, high = -1e300;
    for (size_t k = 0; k < points.size(); ++k)
        if (!isFar[k]) {
            low = std::min(low, vecops::Dot(N, points[k]));
            high = std::max(high, vecops::Dot(N, points[k]));
        }
    // The sign of N is arbitrary, and negating N and t together leaves t·Nᵀ unchanged. Products
    // from -3 to -1 become 1 to 3, so the new low is -high.
    if (high <= 0) {
        N = -N;
        t = -t;
        low = -high;
    }
    if (low <= 0 || !(vecops::Length(t) > 0)) return false;
    // H = M − M·T·nᵀ/d makes t a negative multiple of the rotated baseline. Undoing the rotation
    // and the sign gives its direction, while its length is dropped.
    const Vector baseline = vecops::Normalized(Transposed(R) * (-t));
    other = config;
    other.fom = 0;
    const double along = horizontalHint ? baseline.y : baseline.z;
    // Rounding can push a unit vector's component just past 1, where asin would return NaN.
    other.altitude = std::asin(std::clamp(along, -1.0, 1.0));
    other.heading = horizontalHint ? std::atan2(baseline.z, baseline.x) : std::atan2(baseline.y, baseline.x);
    SeedAngles(R, other.tilt, other.pan, other.roll);
    return std::fabs(other.tilt) <= kSeedAngleBound && std::fabs(other.pan) <= kSeedAngleBound &&
           std::fabs(other.roll) <= kSeedAngleBound;
}
