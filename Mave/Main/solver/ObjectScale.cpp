// Scaling a seeded object so that its solution compares with its world size.

#include <algorithm>
#include <cmath>

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/ObjTrace.h"

namespace {

double Coordinate(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

double Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The distance between the trackers at the 20th and 80th percentile along the longest axis of their
// box; 0 when it cannot be measured.
double TrackerSpread(const ObjTrace& o) {
    std::vector<Vector> points;
    for (const auto& p : o.points)
        if (p->active && !p->wantFar && !p->linkTrace) points.push_back(p->cur);
    if (points.size() < 2) return 0;
    double extent[3];
    for (int axis = 0; axis < 3; ++axis) {
        const auto [lo, hi] = std::minmax_element(
            points.begin(), points.end(),
            [&](const Vector& a, const Vector& b) { return Coordinate(a, axis) < Coordinate(b, axis); });
        extent[axis] = Coordinate(*hi, axis) - Coordinate(*lo, axis);
    }
    const int axis = static_cast<int>(std::max_element(extent, extent + 3) - extent);
    // Written as a negated test so that a NaN extent is rejected along with a zero one.
    if (!(extent[axis] > 0)) return 0;
    std::stable_sort(points.begin(), points.end(), [&](const Vector& a, const Vector& b) {
        return Coordinate(a, axis) < Coordinate(b, axis);
    });
    const double n = static_cast<double>(points.size());
    // The low index rounds up and the high one down, which trims outliers at both ends: 10 points
    // give indices 2 and 7. Two points give 1 and 0, which still measures their distance.
    const size_t i1 = static_cast<size_t>(std::ceil(0.2 * n));
    const size_t i2 = static_cast<size_t>(std::floor(0.8 * (n - 1)));
    if (i1 == i2) return 0;
    const Vector& a = points[i1];
    const Vector& b = points[i2];
    // The axis only orders the points; the result is their full 3D distance.
    return Length({a.x - b.x, a.y - b.y, a.z - b.z});
}

}  // namespace

double ObjTrace::NormalizingScale() const {
    if (solveMode == kSolveRefine || solveMode == kSolveSeedPoints) return 1;
    const double m = TrackerSpread(*this);
    if (m == 0) return 0;
    double o = 0;
    for (int k = 0; k < nFrames; ++k)
        if (frameActive[k]) o = std::max(o, Length(pos[k]));
    // The smaller factor wins, so neither path nor points outgrow their share of the world size.
    // With worldSize 100, o 50 and m 20 the candidates are 1.6 and 3, giving 1.6. When all active
    // positions are at the origin m stands in for o, and the 0.6 term decides.
    return std::min(0.8 * worldSize / (o != 0 ? o : m), 0.6 * worldSize / m);
}

int ObjTrace::NormalizeObjectScale() {
    if (solveMode == kSolveRefine || solveMode == kSolveSeedPoints) return 1;
    const double s = NormalizingScale();
    if (s == 0) return 0;
    const Transform identity = TransformFromRot3(Rot3Identity(), {0, 0, 0});
    ApplyAlign(s, identity);
    const Crank* run = lens ? lens->crank : nullptr;
    // The stereo partner gets the same factor, not one measured from its own points, so the two
    // eyes keep their relative scale.
    if (solveMode == kSolveStereo && run && otherStereo >= 0 && otherStereo < run->nObjects)
        run->objects[otherStereo]->ApplyAlign(s, identity);
    return 1;
}
