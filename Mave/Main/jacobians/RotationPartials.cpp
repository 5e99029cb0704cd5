#include <cmath>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

namespace {

Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The axes about which the three unknowns turn the rotated vector, in the frame of R·v: each rotation
// unknown k moves R·v by axis_k × (R·v). Angle form, object convention R = Rz(pan)·Rx(tilt)·Ry(roll):
// pan turns about z, tilt about Rz·x, roll about Rz·Rx·y. Camera convention
// R = F·Ry(roll)·Rx(−tilt)·Rz(−pan): roll about F·y, tilt about −F·Ry·x, pan about −F·Ry·Rx(−tilt)·z.
void AngleAxes(const Vector& a, int kind, Vector axes[3]) {
    const double s0 = std::sin(a.x), c0 = std::cos(a.x), s1 = std::sin(a.y), c1 = std::cos(a.y);
    if (kind != kKindCamera) {
        axes[0] = {c1, s1, 0};
        axes[1] = {0, 0, 1};
        axes[2] = {-s1 * c0, c1 * c0, s0};
        return;
    }
    const double s2 = std::sin(a.z), c2 = std::cos(a.z);
    axes[0] = {-c2, s2, 0};
    axes[1] = {-s2 * c0, -c2 * c0, s0};
    axes[2] = {0, 0, -1};
}

}  // namespace

Rot3 ObjTrace::RotationPartials(int frame, const Vector& v) const {
    const Vector w = rot[frame] * v;
    Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (!angles.empty()) AngleAxes(angles[frame], kind, axes);
    Rot3 D;
    for (int k = 0; k < 3; ++k) {
        const Vector column = Cross(axes[k], w);
        D.m[0][k] = column.x;
        D.m[1][k] = column.y;
        D.m[2][k] = column.z;
    }
    if (kind == kKindObjInWorld && lens && lens->camTrace) return lens->camTrace->rot[frame] * D;
    return D;
}

void ObjTrace::RotationPartials(int frame, const Matrix& v, Matrix& out) const {
    const Rot3 D = RotationPartials(frame, Vector{v.data[0], v.data[1], v.data[2]});
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) out.data[i * out.cols + k] = D.m[i][k];
}
