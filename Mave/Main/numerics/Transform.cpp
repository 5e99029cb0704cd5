/*
 * Composes, inverts and applies affine transforms that act on row vectors, p·r + t, and converts
 * their rotation part to and from Euler angles. The angle helpers build column-vector matrices, so
 * fromRotation transposes the product on storing it and toRotation reads the transposed elements.
 * The order code must be the same in both directions. These two work in radians, whereas
 * ConformZXY works in degrees.
 */
#include "Mave/Main/numerics/Transform.h"

#include <cmath>

namespace {

struct Mat3 {
    double m[3][3];
};

Mat3 Product(const Mat3& a, const Mat3& b) {
    Mat3 p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return p;
}

// Column-vector rotations about x, y and z.
Mat3 RotX(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Mat3 RotY(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Mat3 RotZ(double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

double Norm2(double a, double b) { return std::sqrt(a * a + b * b); }

// Below this |cos| of the middle angle the rotation is at gimbal lock.
constexpr double kGimbal = 1e-8;

double Wrap360(double d) { return d - 360 * std::rint(d / 360); }

}  // namespace

// The left operand acts first and b second: (p·r + t)·b.r + b.t, so the left translation is turned
// by b before b's own is added.
Transform Transform::operator*(const Transform& b) const {
    Transform p;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.r[i][j] = r[i][0] * b.r[0][j] + r[i][1] * b.r[1][j] + r[i][2] * b.r[2][j];
    for (int j = 0; j < 3; ++j) p.t[j] = t[0] * b.r[0][j] + t[1] * b.r[1][j] + t[2] * b.r[2][j] + b.t[j];
    return p;
}

Transform Transform::Inv() const {
    // cof[i][j]: the cofactor of element (i, j).
    double cof[3][3];
    for (int i = 0; i < 3; ++i) {
        // Taking the next two indices cyclically builds in the alternating cofactor sign: element
        // (0, 1) gives r[1][2]·r[2][0] − r[1][0]·r[2][2], already negated.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = r[i1][j1] * r[i2][j2] - r[i1][j2] * r[i2][j1];
        }
    }
    const double det = r[0][0] * cof[0][0] + r[0][1] * cof[0][1] + r[0][2] * cof[0][2];
    Transform inv{};
    // A singular matrix yields the all-zero transform, and nothing else reports it to the caller.
    if (det == 0) return inv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv.r[i][j] = cof[j][i] / det;
    for (int j = 0; j < 3; ++j) inv.t[j] = -(t[0] * inv.r[0][j] + t[1] * inv.r[1][j] + t[2] * inv.r[2][j]);
    return inv;
}

// The rightmost factor turns first, so order 0 applies x, then y, then z; 2 and any unlisted code
// apply y, x, z. With order 0, a lone z angle of π/2 stores r[0][1] = 1 and r[1][0] = −1, and
// MapNoTrans then takes (1, 0, 0) to (0, 1, 0).
void Transform::fromRotation(const Vector& angles, int order) {
    const Mat3 x = RotX(angles.x), y = RotY(angles.y), z = RotZ(angles.z);
    Mat3 m;
    switch (order) {
        case 0:
            m = Product(z, Product(y, x));
            break;
        case 1:
            m = Product(y, Product(z, x));
            break;
        case 3:
            m = Product(x, Product(z, y));
            break;
        case 4:
            m = Product(y, Product(x, z));
            break;
        case 5:
            m = Product(x, Product(y, z));
            break;
        default:
            m = Product(z, Product(x, y));
            break;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m.m[j][i];
    t[0] = t[1] = t[2] = 0;
}

// Each case takes the middle angle from its sine and c = |cosine|, which keeps it within ±π/2, and
// the outer two from ratios in which that cosine cancels. Below kGimbal those ratios lose their
// meaning, so one outer angle is set to 0 and the other takes the whole remaining turn.
void Transform::toRotation(Vector& a, int order) const {
    switch (order) {
        case 0: {
            const double c = Norm2(r[0][0], r[0][1]);
            if (c >= kGimbal)
                a = {std::atan2(r[1][2], r[2][2]), std::atan2(-r[0][2], c), std::atan2(r[0][1], r[0][0])};
            else
                a = {0, std::atan2(-r[0][2], 0), std::atan2(-r[1][0], r[1][1])};
            break;
        }
        case 1: {
            const double c = Norm2(r[0][0], r[0][2]);
            if (c >= kGimbal) {
                a = {std::atan2(-r[2][1], r[1][1]), std::atan2(-r[0][2], r[0][0]), std::atan2(r[0][1], c)};
            } else {
                // The outer angles add when z = +90° and subtract when z = -90°.
                const double s = r[0][1] >= 0 ? 1 : -1;
                a = {0, std::atan2(s * r[1][2], r[2][2]), std::atan2(r[0][1], 0)};
            }
            break;
        }
        case 3: {
            const double c = Norm2(r[1][1], r[1][2]);
            if (c >= kGimbal) {
                a = {std::atan2(r[1][2], r[1][1]), std::atan2(r[2][0], r[0][0]), std::atan2(-r[1][0], c)};
            } else {
                // At z = +90° only y − x is determined, at −90° only y + x; s corrects the
                // cosine's sign. With x = 10°, y = 30°, z = 90° the result is x = 0, y = 20°.
                const double s = -r[1][0] >= 0 ? 1 : -1;
                a = {0, std::atan2(-r[0][2], s * r[0][1]), std::atan2(-r[1][0], 0)};
            }
            break;
        }
        case 4: {
            const double c = Norm2(r[0][1], r[1][1]);
            if (c >= kGimbal)
                a = {std::atan2(-r[2][1], c), std::atan2(r[2][0], r[2][2]), std::atan2(r[0][1], r[1][1])};
            else
                a = {std::atan2(-r[2][1], 0), std::atan2(-r[0][2], r[0][0]), 0};
            break;
        }
        case 5: {
            const double c = Norm2(r[0][0], r[1][0]);
            if (c >= kGimbal)
                a = {std::atan2(-r[2][1], r[2][2]), std::atan2(r[2][0], c), std::atan2(-r[1][0], r[0][0])};
            else
                a = {std::atan2(r[1][2], r[1][1]), std::atan2(r[2][0], 0), 0};
            break;
        }
        default: {
            const double c = Norm2(r[1][0], r[1][1]);
            if (c >= kGimbal)
                a = {std::atan2(r[1][2], c), std::atan2(-r[0][2], r[2][2]), std::atan2(-r[1][0], r[1][1])};
            else
                a = {std::atan2(r[1][2], 0), 0, std::atan2(r[0][1], r[0][0])};
            break;
        }
    }
}

bool IsFiniteTransform(const Transform& t) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(t.t[i])) return false;
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(t.r[i][j])) return false;
    }
    return true;
}

// Leaves t.t out, as suits directions and differences of points.
Vector MapNoTrans(const Vector& v, const Transform& t) {
    return {v.x * t.r[0][0] + v.y * t.r[1][0] + v.z * t.r[2][0],
            v.x * t.r[0][1] + v.y * t.r[1][1] + v.z * t.r[2][1],
            v.x * t.r[0][2] + v.y * t.r[1][2] + v.z * t.r[2][2]};
}

Vector ConformZXY(const Vector& a, const Vector& ref) {
    Vector r = a;
    if (std::fabs(a.x - 90) < 1e-8) {
        r.z = ref.z;
        r.y = a.y - a.z + ref.z;
    } else if (std::fabs(a.x + 90) < 1e-8) {
        r.z = ref.z;
        r.y = a.y + a.z - ref.z;
    } else {
        // (x, y, z) and (180 − x, y + 180, z + 180) are the same rotation. The one whose y and z
        // lie nearer ref is kept, whole turns ignored; x has no say, and a tie keeps a.
        const double d1 = std::fabs(Wrap360(a.y - ref.y)) + std::fabs(Wrap360(a.z - ref.z));
        const double d2 = std::fabs(Wrap360(a.y + 180 - ref.y)) + std::fabs(Wrap360(a.z + 180 - ref.z));
        if (d1 > d2) {
            r.x = a.x >= 0 ? 180 - a.x : -180 - a.x;
            r.y = a.y + 180;
            r.z = a.z + 180;
        }
    }
    // Whole turns bring each angle within 180° of ref without changing the rotation: −20 against a
    // reference of 350 becomes 340.
    r.x += 360 * std::rint((ref.x - r.x) / 360);
    r.y += 360 * std::rint((ref.y - r.y) / 360);
    r.z += 360 * std::rint((ref.z - r.z) / 360);
    return r;
}
