// Least-squares barycentric weights through the singular value decomposition.

#include "Mave/Main/mesh/MixingCoefficients.h"

#include <algorithm>

#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/Vector.h"

// The corners form the columns, and the row of ones adds the equation w0 + w1 + w2 = 1.
MixingSolver::MixingSolver(const Vector& a, const Vector& b, const Vector& c)
    : u_{{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}, {1, 1, 1}} {
    double work[3];
    // The matrix is decomposed in place, so u_ holds U afterwards. A result of -1 counts as
    // success.
    decomposed_ = SVDdecompose(&u_[0][0], &v_[0][0], 4, 3, s_, work) == -1;
    // The cutoff is relative to the largest singular value, so it follows the size of the
    // coordinates.
    cutoff_ = 1e-6 * std::max({s_[0], s_[1], s_[2]});
}

int MixingSolver::Solve(const Vector& p, Vector* w) const {
    if (!decomposed_) {
        *w = {1 / 3.0, 1 / 3.0, 1 / 3.0};
        return 0;
    }
    const double r[4] = {p.x, p.y, p.z, 1};
    double projected[3];  // diag(s') U^T r
    for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int i = 0; i < 4; ++i) dot += u_[i][j] * r[i];
        // A collinear triangle has a vanishing singular value; zeroing its term avoids dividing by
        // almost nothing.
        projected[j] = s_[j] > cutoff_ ? dot / s_[j] : 0;
    }
    double out[3];
    for (int i = 0; i < 3; ++i) out[i] = v_[i][0] * projected[0] + v_[i][1] * projected[1] + v_[i][2] * projected[2];
    *w = {out[0], out[1], out[2]};
    return 1;
}

int MixingCoefficients(const Vector& a, const Vector& b, const Vector& c, const Vector& p, Vector* w) {
    return MixingSolver(a, b, c).Solve(p, w);
}
