#include "Mave/Main/seeding/PointSpan.h"

#include <algorithm>

#include "Mave/Main/numerics/VectorOps.h"

namespace {

constexpr double kRelativeSpread = 1e-6;

}  // namespace

bool SpansAPlane(const std::vector<Vector>& points) {
    if (points.empty()) return false;
    Vector centroid{0, 0, 0};
    for (const Vector& p : points) centroid = centroid + (1.0 / static_cast<double>(points.size())) * p;
    // The spread is measured from the centroid along the farthest point's direction; every point within a
    // sliver of that line leaves the set on it.
    double radius = 0;
    Vector farthest{0, 0, 0};
    for (const Vector& p : points) {
        const double d = vecops::Length(p - centroid);
        if (d > radius) radius = d, farthest = p - centroid;
    }
    if (!(radius > kRelativeSpread * (vecops::Length(centroid) + radius))) return false;
    const Vector axis = (1 / radius) * farthest;
    double width = 0;
    for (const Vector& p : points) width = std::max(width, vecops::Length(vecops::Cross(p - centroid, axis)));
    return width > kRelativeSpread * radius;
}
