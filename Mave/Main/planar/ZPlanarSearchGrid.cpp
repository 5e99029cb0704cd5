/*
 * Lays out a four-axis search grid, numbers its candidates with one index, and builds and tests
 * the quads they stand for. ZMakePlanarGrid fixes the counts and steps that ZPlanarGridAt needs to
 * split an index into centred offsets. ZPlanarCandidate is the shared quad builder: both widening
 * functions call it, so their bounds follow the same rotation, scale and stretch as the
 * candidates. The boxes they widen accumulate over calls and must start from an empty or valid
 * box.
 */
#include "Mave/Main/planar/ZPlanarSearchGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this many steps per half axis a grid is refused as too large by its count.
constexpr double kMostHalfSteps = 1e4;

// Half count n of an axis whose half range holds halfSteps steps, 0 when at most allow steps or not finite.
int HalfCount(double halfSteps, double allow) {
    // The negated comparison also refuses NaN. Capping before the cast keeps the value within int.
    if (!(halfSteps > allow) || !std::isfinite(halfSteps)) return 0;
    return static_cast<int>(std::nearbyint(std::min(halfSteps, kMostHalfSteps)));
}

// Half count of a rotation or scale axis with a range of halfSteps steps: a range within allow steps is
// still searched, at its centre and both ends, so that it is never left out of the search and the
// refinement.
int RangeHalfCount(double halfSteps, double allow) {
    if (!(halfSteps > 0) || !std::isfinite(halfSteps)) return 0;
    // A range of 0.7 steps gets 0 from HalfCount and is raised to 1, which gives three positions.
    return std::max(1, HalfCount(halfSteps, allow));
}

}  // namespace

ZPlanarGrid ZMakePlanarGrid(ZPlanarSearchPrefs const& prefs, QvPoint searchSize, int width, int height,
                            double rotationRange, double scaleRange) {
    ZPlanarGrid grid;
    grid.xStep = prefs.positionStep / width;
    grid.yStep = prefs.positionStep / height;
    // The odd count keeps offset 0, the unmoved centre, among the candidates. With positionStep 4,
    // width 1920 and a search width of 0.1, xStep is about 0.00208, the half range holds 24 steps
    // and nx is 49.
    grid.nx = 2 * HalfCount(searchSize.x * 0.5 / grid.xStep, prefs.positionAllow) + 1;
    grid.ny = 2 * HalfCount(searchSize.y * 0.5 / grid.yStep, prefs.positionAllow) + 1;
    if (rotationRange != 0) {
        const int n = RangeHalfCount(rotationRange / prefs.rotationStep, prefs.rotationAllow);
        if (n > 0) {
            grid.nrot = 2 * n + 1;
            // The step is refitted so that the outermost candidates land on the range ends. A
            // range of 0.1 with a preferred step of 0.01745 holds 5.73 steps, so n is 6, nrot is
            // 13 and the step becomes 0.01667.
            grid.rotationStep = rotationRange / n;
        }
    }
    if (scaleRange != 1 && scaleRange > 0) {
        // Equal steps in ln make the grid symmetric between 1 / scaleRange and scaleRange. A
        // factor below 1 gives a negative logarithm and, with a positive scaleStep, leaves the
        // axis at one position.
        const double lnRange = std::log(scaleRange);
        const int n = RangeHalfCount(lnRange / std::log1p(prefs.scaleStep), prefs.scaleAllow);
        if (n > 0) {
            grid.nscale = 2 * n + 1;
            grid.scaleStep = lnRange / n;
        }
    }
    return grid;
}

ZPlanarGridOffsets ZPlanarGridAt(ZPlanarGrid const& grid, int64_t j) {
    // Peels off one axis at a time, the fastest first. With nscale = nrot = 3 and nx = ny = 5, j =
    // 14 gives indices s 2, r 1, y 1, x 0, hence offsets 1, 0, -1 and -2. All counts must be at
    // least 1.
    const int64_t s = j % grid.nscale, q = j / grid.nscale;
    const int64_t r = q % grid.nrot, q2 = q / grid.nrot;
    const int64_t y = q2 % grid.ny, x = (q2 / grid.ny) % grid.nx;
    return {static_cast<double>(x) - (grid.nx - 1) * 0.5, static_cast<double>(y) - (grid.ny - 1) * 0.5,
            static_cast<double>(r) - (grid.nrot - 1) * 0.5, static_cast<double>(s) - (grid.nscale - 1) * 0.5};
}

QvPoint ZPlanarBilinearPoint(Vector const c[4], QvPoint ref, bool homogeneous) {
    const double a = ref.x, b = ref.y;
    auto blend = [&](double v0, double v1, double v2, double v3) {
        const double l0 = v0 + a * (v1 - v0), l1 = v2 + a * (v3 - v2);
        return l0 + b * (l1 - l0);
    };
    QvPoint p{blend(c[0].x, c[1].x, c[2].x, c[3].x), blend(c[0].y, c[1].y, c[2].y, c[3].y)};
    if (homogeneous) {
        const double w = blend(c[0].z, c[1].z, c[2].z, c[3].z);
        if (w == 0) return {0, 0};
        p = {p.x / w, p.y / w};
    }
    return p;
}

void ZPlanarCandidate(QvPoint const offsets[4], QvPoint centre, double s, double theta, double k,
                      double aspect, Vector corners[4]) {
    // The aspect factors turn y into x units for the rotation and back afterwards. At aspect 2 and
    // s = 1, a quarter turn takes offset (0.1, 0) to (0, 0.2).
    const double sc = s * std::cos(theta), ss = s * std::sin(theta);
    QvPoint o[4];
    for (int i = 0; i < 4; ++i)
        o[i] = {sc * offsets[i].x - ss * offsets[i].y / aspect,
                ss * aspect * offsets[i].x + sc * offsets[i].y};
    if (k != 1) {
        // Each end moves by half the added length, so the midpoint stays put. For k = 1.5, t is
        // 0.25, and an edge of 0.4 gains 0.1 at both ends to become 0.6. The difference d is taken
        // before either end moves.
        const double t = (k - 1) * 0.5;
        for (int i = 0; i < 4; i += 2) {
            const QvPoint d{o[i + 1].x - o[i].x, o[i + 1].y - o[i].y};
            o[i] = {o[i].x - t * d.x, o[i].y - t * d.y};
            o[i + 1] = {o[i + 1].x + t * d.x, o[i + 1].y + t * d.y};
        }
    }
    for (int i = 0; i < 4; ++i) corners[i] = {centre.x + o[i].x, centre.y + o[i].y, 1.0};
}

bool ZPlanarInOutline(Vector const corners[4], bool homogeneous, QvPoint const* outline) {
    if (!outline) return true;
    for (int i = 0; i < 4; ++i) {
        double px = corners[i].x, py = corners[i].y;
        if (homogeneous && corners[i].z != 0) {
            px /= corners[i].z;
            py /= corners[i].z;
        }
        int winding = 0;
        for (int e = 0; e < 4; ++e) {
            const QvPoint p0 = outline[e], p1 = outline[(e + 1) % 4];
            const double side = (p1.x - p0.x) * (py - p0.y) - (p1.y - p0.y) * (px - p0.x);
            // The half-open y test counts a vertex shared by a rising and a following edge once,
            // and skips horizontal edges. Counting both directions with opposite signs lets the
            // outline run either way round.
            if (p0.y <= py && py < p1.y && side > 0) ++winding;
            if (p1.y <= py && py < p0.y && side < 0) --winding;
        }
        if (winding == 0) return false;
    }
    return true;
}

void ZPlanarWidenReach(QvPoint const offsets[4], QvPoint centre, double s, double theta, double k,
                       double aspect, QvPoint half, DRect& reach) {
    Vector corners[4];
    ZPlanarCandidate(offsets, centre, s, theta, k, aspect, corners);
    for (Vector const& c : corners) {
        ZPlanarBoxAdd(reach, c.x - half.x, c.y - half.y);
        ZPlanarBoxAdd(reach, c.x + half.x, c.y + half.y);
    }
}

void ZPlanarWidenCentres(QvPoint const offsets[4], double s, double theta, double k, double aspect,
                         DRect const& reach, DRect& centreBounds) {
    Vector corners[4];
    // Placing the candidate at the origin makes its corners pure offsets from the centre.
    ZPlanarCandidate(offsets, {0, 0}, s, theta, k, aspect, corners);
    DRect span = ZPlanarEmptyBox();
    for (Vector const& c : corners) ZPlanarBoxAdd(span, c.x, c.y);
    // For reach -0.5 to 0.5 and offsets -0.1 to 0.1, the centres run from -0.4 to 0.4. If the
    // candidate is larger than reach the two limits swap order, and adding both as points still
    // gives an ordered box.
    ZPlanarBoxAdd(centreBounds, reach.left - span.left, reach.top - span.top);
    ZPlanarBoxAdd(centreBounds, reach.right - span.right, reach.bottom - span.bottom);
}

QvPoint const* ZPlanarSearchAreaOutline(QvPoint const corners[4], QvPoint outline[4], DRect& reach) {
    // Corners 2 and 3 trade places so that successive points walk the perimeter; the stored order
    // would make the outline cross itself.
    const int order[4] = {0, 1, 3, 2};
    reach = ZPlanarEmptyBox();
    for (int i = 0; i < 4; ++i) {
        outline[i] = corners[order[i]];
        ZPlanarBoxAdd(reach, corners[i].x, corners[i].y);
    }
    return outline;
}
