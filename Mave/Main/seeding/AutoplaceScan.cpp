// The row and origin scans of the automatic coordinate system.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/Autoplace.h"

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

constexpr double kDegree = 0.017453292519943295769;

// The value at(k), k = 0 .. count - 1, of the strictly highest merit (the first of equals), starting
// from merit 0 at value 0.
template <class At, class Merit>
double BestOf(int count, At at, Merit merit) {
    double best = 0, bestMerit = 0;
    for (int k = 0; k < count; ++k) {
        const double v = at(k), m = merit(v);
        if (m > bestMerit) {
            bestMerit = m;
            best = v;
        }
    }
    return best;
}

}  // namespace

bool AutoplaceHeiPairCmp(const AutoplaceHeiPair& a, const AutoplaceHeiPair& b) { return a.height < b.height; }

// Scores how well the points line up in rows along the angle. A pair adds up to 1 when both points
// share the same across coordinate and height, and fades to 0 at distance w or height difference
// hb; at w / 2 and equal height it adds cos 45° = 0.707. Each close pair counts twice, once from
// either point.
double Autoplace::OverlapScan(double angle, const Tab<QvPoint>& plane, const Tab<AutoplaceHeiPair>& heights,
                              double w, double hb) const {
    const double c = std::cos(angle), s = std::sin(angle);
    auto across = [&](int pair) {
        const QvPoint& p = plane[heights[pair].index];
        return c * p.y - s * p.x;
    };
    double score = 0;
    const int n = heights.count;
    for (int i = 0; i < n; ++i) {
        const double xi = across(i), hi = heights[i].height;
        auto add = [&](int j) {
            const double dx = across(j) - xi;
            if (std::fabs(dx) < w)
                score += std::cos(dx * kHalfPi / w) * std::cos((heights[j].height - hi) * kHalfPi / hb);
        };
        // Both walks stop at the first height out of reach, so heights must be sorted. With hb = 0
        // no pair is admitted and nothing is divided by it.
        for (int j = i + 1; j < n && heights[j].height < hi + hb; ++j) add(j);
        for (int j = i - 1; j >= 0 && heights[j].height > hi - hb; --j) add(j);
    }
    return score;
}

// Moves the origin along one direction to where the points crowd most. The densest point
// coordinate is refined over ±w in steps of 0.05 w, then over ±0.075 w in steps of 0.0025 w.
// Without points every density is 0 and the origin stays.
void Autoplace::FindOneOrigin(const Vector& along, double w) {
    std::vector<double> coords;
    for (int i = 0; i < usable.count; ++i)
        coords.push_back(vecops::Dot(vecops::Sub(usable[i].pos, origin), along));
    std::sort(coords.begin(), coords.end());
    auto density = [&](double c) {
        double sum = 0;
        for (auto it = std::upper_bound(coords.begin(), coords.end(), c - w);
             it != coords.end() && *it - c < w; ++it)
            sum += std::cos((*it - c) * kHalfPi / w);
        return sum;
    };
    const double b1 = BestOf(
        static_cast<int>(coords.size()), [&](int k) { return coords[k]; }, density);
    const double b2 = BestOf(
        41, [&](int k) { return b1 - w + k * 0.05 * w; }, density);
    const double b3 = BestOf(
        61, [&](int k) { return b2 - 0.075 * w + k * 0.0025 * w; }, density);
    origin = vecops::Add(origin, vecops::Scale(b3, along));
}

void Autoplace::FindRows(const Vector& second) {
    const int n = usable.count;
    Tab<QvPoint> plane;
    Tab<AutoplaceHeiPair> heights;
    std::vector<double> radii;
    for (int i = 0; i < n; ++i) {
        const Vector d = vecops::Sub(usable[i].pos, origin);
        const QvPoint p = {vecops::Dot(d, axis), vecops::Dot(d, second)};
        plane.Append(p);
        // The index travels with the height, because sorting heights leaves plane in the order of
        // usable.
        heights.Append({vecops::Dot(d, normal), i});
        radii.push_back(std::hypot(p.x, p.y));
    }
    std::sort(heights.data, heights.data + n, AutoplaceHeiPairCmp);
    std::sort(radii.begin(), radii.end());
    // Cutting off both ends keeps stray heights from widening the band: with n = 20 this is
    // heights[18] − heights[2].
    const double range =
        heights[static_cast<int>(0.9 * n)].height - heights[static_cast<int>(std::nearbyint(0.1 * n))].height;
    originWidth = 0.05 * radii[static_cast<int>(std::nearbyint(0.8 * n))];
    const double hb = range / 16;
    auto rowScore = [&](double degrees) {
        return OverlapScan(degrees * kDegree, plane, heights, originWidth, hb);
    };
    // Half a turn is enough, since turning by 180 degrees only negates the across differences and
    // the cosine is even.
    const double coarse = BestOf(
        180, [](int k) { return static_cast<double>(k); }, rowScore);
    double turn = BestOf(
        257, [&](int k) { return coarse - 1 + k / 128.0; }, rowScore);
    // Folds the turn into −45 to 45 degrees, so the axis moves as little as possible, onto the
    // rows or square to them: 170 becomes −10, and 130 becomes −50, then 40.
    if (turn > 90) turn -= 180;
    if (turn > 45) turn -= 90;
    if (turn < -45) turn += 90;
    axis = vecops::Add(vecops::Scale(std::cos(turn * kDegree), axis),
                       vecops::Scale(std::sin(turn * kDegree), second));
}
