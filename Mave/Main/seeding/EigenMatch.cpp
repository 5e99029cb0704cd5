/*
 * Fits the rotation, and on request the scale, that best carries one paired point set onto the
 * other. Both sets are centred first, then the scale comes from their spreads, and the rotation
 * comes from the eigenvector of a 4×4 matrix built from their cross-covariance. The sets are
 * changed from the first step on, while the output arguments are written only after the last check
 * that can fail.
 */
#include "Mave/Main/seeding/EigenMatch.h"

#include <cmath>

#include "Mave/Main/numerics/JacobiEigen.h"
#include "Mave/Main/numerics/Matrix.h"

namespace {

// Subtracts the centroid of the first n points in place and returns it.
Vector CentreInPlace(Tab<Vector>& set, int n) {
    Vector sum = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        sum.x += set[i].x;
        sum.y += set[i].y;
        sum.z += set[i].z;
    }
    const double inv = 1.0 / n;
    const Vector centre = {sum.x * inv, sum.y * inv, sum.z * inv};
    for (int i = 0; i < n; ++i) {
        set[i].x -= centre.x;
        set[i].y -= centre.y;
        set[i].z -= centre.z;
    }
    return centre;
}

// Equals the spread about the centroid only once the set has been centred, so it must run after
// CentreInPlace.
double SumOfSquares(const Tab<Vector>& set, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += set[i].x * set[i].x + set[i].y * set[i].y + set[i].z * set[i].z;
    return sum;
}

// The symmetric 4×4 matrix of Horn's method from the cross-covariance S[j][k] = Σ from[j]·to[k].
void FillHornMatrix(const Tab<Vector>& from, const Tab<Vector>& to, int n, double* out) {
    double s[3][3] = {};
    for (int i = 0; i < n; ++i) {
        const double f[3] = {from[i].x, from[i].y, from[i].z}, t[3] = {to[i].x, to[i].y, to[i].z};
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) s[j][k] += f[j] * t[k];
    }
    const double xx = s[0][0], xy = s[0][1], xz = s[0][2];
    const double yx = s[1][0], yy = s[1][1], yz = s[1][2];
    const double zx = s[2][0], zy = s[2][1], zz = s[2][2];
    // The diagonal sums to zero, so in exact arithmetic the largest eigenvalue is never negative.
    const double n4[16] = {xx + yy + zz, yz - zy,      zx - xz,       xy - yx,  //
                           yz - zy,      xx - yy - zz, xy + yx,       zx + xz,  //
                           zx - xz,      xy + yx,      -xx + yy - zz, yz + zy,  //
                           xy - yx,      zx + xz,      yz + zy,       -xx - yy + zz};
    for (int i = 0; i < 16; ++i) out[i] = n4[i];
}

// R with p·R equal to the rotation of p by the unit quaternion q.
void StoreQuaternionRotation(const double q[4], Transform& rotation) {
    // Each term is a product of two components, so q and −q give the same matrix and the sign of
    // an eigenvector does not matter. With q0 = q3 = √½ and the rest 0, the first row is (0, 1,
    // 0): the x axis turns onto y.
    const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    const double r[3][3] = {
        {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 + q0 * q3), 2 * (q1 * q3 - q0 * q2)},
        {2 * (q1 * q2 - q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 + q0 * q1)},
        {2 * (q1 * q3 + q0 * q2), 2 * (q2 * q3 - q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) rotation.r[j][k] = r[j][k];
        rotation.t[j] = 0;
    }
}

}  // namespace

int EigenMatch(Tab<Vector>& from, Tab<Vector>& to, Vector& centreFrom, Transform& rotation, double* scale,
               Vector& centreTo) {
    const int n = from.count;
    // Points of to beyond the first n have no partner and are neither centred nor used.
    if (n < 1 || to.count < n) return 0;
    const Vector cFrom = CentreInPlace(from, n);
    const Vector cTo = CentreInPlace(to, n);

    double s = 1;
    if (scale) {
        const double spreadFrom = SumOfSquares(from, n);
        // Written as a negated comparison so that a spread that is not a number fails along with
        // zero.
        if (!(spreadFrom > 0)) return 0;
        // Spreads of 2 and 8 give s = sqrt(8 / 2) = 2.
        s = std::sqrt(SumOfSquares(to, n) / spreadFrom);
        for (int i = 0; i < n; ++i) {
            from[i].x *= s;
            from[i].y *= s;
            from[i].z *= s;
        }
    }

    Matrix horn, values, vectors;
    horn.SetSize(4, 4);
    FillHornMatrix(from, to, n, horn.data);
    if (!JacobiEigen(horn, values, vectors)) return 0;

    // The largest eigenvalue, the first of equals; none when all of them are not numbers.
    int best = -1;
    // Lies below the zero that the largest eigenvalue reaches at the least, so a zero matrix still
    // yields a choice.
    double largest = -1;
    for (int k = 0; k < 4; ++k)
        if (values.data[k] > largest) {
            largest = values.data[k];
            best = k;
        }
    if (best < 0) return 0;

    // Eigenvectors are the columns of a row-major 4×4 matrix, so the components of one lie four
    // entries apart.
    const double q[4] = {vectors.data[best], vectors.data[4 + best], vectors.data[8 + best],
                         vectors.data[12 + best]};
    StoreQuaternionRotation(q, rotation);
    centreFrom = cFrom;
    centreTo = cTo;
    if (scale) *scale = s;
    return 1;
}
