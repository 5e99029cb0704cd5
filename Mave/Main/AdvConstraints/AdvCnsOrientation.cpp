/*
 * Converts a shape's angles to its row-major orientation matrix and back. The way back gives a
 * between -90 and 90 degrees, so other angles return as an equivalent set.
 */
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"

#include <cmath>

#include "Mave/Main/numerics/Vector.h"

void AdvCnsOrientation(const Vector& angles, double m[9]) {
    const double sa = std::sin(angles.x), ca = std::cos(angles.x);
    const double sb = std::sin(angles.y), cb = std::cos(angles.y);
    const double sc = std::sin(angles.z), cc = std::cos(angles.z);
    m[0] = sa * sb * sc + cb * cc;
    m[1] = ca * sc;
    m[2] = sa * cb * sc - sb * cc;
    m[3] = sa * sb * cc - cb * sc;
    m[4] = ca * cc;
    m[5] = sb * sc + sa * cb * cc;
    m[6] = ca * sb;
    m[7] = -sa;
    m[8] = ca * cb;
}

Vector AdvCnsAngles(const double m[9]) {
    const double r = std::sqrt(m[1] * m[1] + m[4] * m[4]);
    // With cos a near 0, b and c turn about the same axis; c becomes 0 and b takes the combined
    // turn, b - c at a = 90 degrees.
    if (r < 1e-8) return {std::atan2(-m[7], 0.0), std::atan2(-m[2], m[0]), 0.0};
    return {std::atan2(-m[7], r), std::atan2(m[6], m[8]), std::atan2(m[1], m[4])};
}
