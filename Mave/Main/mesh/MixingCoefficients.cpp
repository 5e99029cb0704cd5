// Least-squares barycentric weights through the singular value decomposition.

#include "Mave/Main/mesh/MixingCoefficients.h"

#include <algorithm>

#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/Vector.h"

int MixingCoefficients(const Vector& a, const Vector& b, const Vector& c, const Vector& p, Vector* w) {
    double u[4][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}, {1, 1, 1}};
    const double r[4] = {p.x, p.y, p.z, 1};
    double v[3][3], s[3], work[3];
    if (SVDdecompose(&u[0][0], &v[0][0], 4, 3, s, work) != -1) {
        *w = {1 / 3.0, 1 / 3.0, 1 / 3.0};
        return 0;
    }
    const double cutoff = 1e-6 * std::max({s[0], s[1], s[2]});
    double projected[3];  // diag(s') U^T r
    for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int i = 0; i < 4; ++i) dot += u[i][j] * r[i];
        projected[j] = s[j] > cutoff ? dot / s[j] : 0;
    }
    double out[3];
    for (int i = 0; i < 3; ++i) out[i] = v[i][0] * projected[0] + v[i][1] * projected[1] + v[i][2] * projected[2];
    *w = {out[0], out[1], out[2]};
    return 1;
}
