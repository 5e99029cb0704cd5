/*
 * Supplies the rotation algebra of the solver and converts rotations to and from tilt, pan and
 * roll. Products and transposes are built in a fresh local result, so an operand can also be the
 * target of the assignment. Both angle conversions treat the object convention directly and reach
 * the camera convention through an intermediate matrix with rearranged columns. The two must stay
 * inverse to each other, so a sign changed in one needs the matching change in the other.
 */
#include "Mave/Main/solver/PoseAngles.h"

#include <cmath>

namespace {

constexpr double kGimbalLimit = 1e-8;

}  // namespace

Rot3 Rot3Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

Rot3 operator*(const Rot3& a, const Rot3& b) {
    Rot3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return out;
}

// For a rotation the transpose is also the inverse.
Rot3 Transposed(const Rot3& a) {
    Rot3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = a.m[j][i];
    return out;
}

Vector operator*(const Rot3& r, const Vector& v) {
    return {r.m[0][0] * v.x + r.m[0][1] * v.y + r.m[0][2] * v.z,
            r.m[1][0] * v.x + r.m[1][1] * v.y + r.m[1][2] * v.z,
            r.m[2][0] * v.x + r.m[2][1] * v.y + r.m[2][2] * v.z};
}

Rot3 Rot3FromTransform(const Transform& x) {
    Rot3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = x.r[i][j];
    return out;
}

Transform TransformFromRot3(const Rot3& r, const Vector& t) {
    Transform out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.r[i][j] = r.m[i][j];
    out.t[0] = t.x;
    out.t[1] = t.y;
    out.t[2] = t.z;
    return out;
}

void TPRfromR(Vector& angles, const Rot3& R, int kind) {
    const auto& r = R.m;
    if (kind != 0) {
        // h is |cos(tilt)|, since r[0][1] and r[1][1] are -cos(tilt)·sin(pan) and
        // cos(tilt)·cos(pan). Below the limit these two carry no usable pan, so pan is read from
        // column 0: tilt 90, pan 30, roll 10 degrees come back as tilt 90, pan 40, roll 0, which
        // is the same rotation.
        const double h = std::sqrt(r[0][1] * r[0][1] + r[1][1] * r[1][1]);
        if (h < kGimbalLimit)
            angles = {std::atan2(r[2][1], 0.0), std::atan2(r[1][0], r[0][0]), 0};
        else
            angles = {std::atan2(r[2][1], h), std::atan2(-r[0][1], r[1][1]), std::atan2(-r[2][0], r[2][2])};
        return;
    }
    // P = R·transpose(F): its columns are R's columns 0, 2 and -1.
    double p[3][3];
    for (int i = 0; i < 3; ++i) {
        p[i][0] = r[i][0];
        p[i][1] = r[i][2];
        p[i][2] = -r[i][1];
    }
    const double h = std::sqrt(p[0][1] * p[0][1] + p[1][1] * p[1][1]);
    // At tilt 90 degrees this convention leaves pan minus roll in row 0, so pan 30, roll 10 come
    // back as pan 20, roll 0.
    if (h < kGimbalLimit)
        angles = {std::atan2(-p[2][1], 0.0), std::atan2(-p[0][2], p[0][0]), 0};
    else
        angles = {std::atan2(-p[2][1], h), std::atan2(p[2][0], p[2][2]), std::atan2(p[0][1], p[1][1])};
}

void RfromTPR(Rot3& R, const Vector& angles, int kind) {
    const double s0 = std::sin(angles.x), c0 = std::cos(angles.x);
    const double s1 = std::sin(angles.y), c1 = std::cos(angles.y);
    const double s2 = std::sin(angles.z), c2 = std::cos(angles.z);
    if (kind != 0) {
        R = {{{c1 * c2 - s0 * s1 * s2, -c0 * s1, c1 * s2 + s0 * s1 * c2},
              {s1 * c2 + s0 * c1 * s2, c0 * c1, s1 * s2 - s0 * c1 * c2},
              {-c0 * s2, s0, c0 * c2}}};
        return;
    }
    const double t[3][3] = {{c1 * c2 + s0 * s1 * s2, c0 * s2, s0 * c1 * s2 - s1 * c2},
                            {s0 * s1 * c2 - c1 * s2, c0 * c2, s1 * s2 + s0 * c1 * c2},
                            {s1 * c0, -s0, c0 * c1}};
    // R = T·F: its columns are T's columns 0, -2 and 1.
    for (int i = 0; i < 3; ++i) {
        R.m[i][0] = t[i][0];
        R.m[i][1] = -t[i][2];
        R.m[i][2] = t[i][1];
    }
}
