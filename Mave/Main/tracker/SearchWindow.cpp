#include "Mave/Main/tracker/SearchWindow.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/tracker/TrackerImpArgs.h"

namespace {

// Positions far outside any frame fail rather than overflow the integer rectangles.
constexpr double kLimit = 1e8;

bool Rounded(double v, int& out) {
    if (!(std::fabs(v) < kLimit)) return false;
    out = static_cast<int>(std::rint(v));
    return true;
}

// One axis: predicted and seed in units, size and margin as half-extents in units.
struct AxisPlan {
    int lo, hi, boxLo, boxHi, half;
    double seed;
};

bool PlanAxis(double predicted, double seedUnit, double size, double margin, int frame, int scale,
              double boxFactor, bool centred, AxisPlan& axis) {
    const int last = scale * (frame - 1);
    const double span = last + 1;
    const double at = PixelFromUnit(predicted, frame, scale);
    const double extent = size * span / 2 * boxFactor;
    const double reach = margin * span / 2;
    axis.seed = PixelFromUnit(seedUnit, frame, scale);
    if (!Rounded(extent, axis.half) || axis.half < 0 || !std::isfinite(reach)) return false;
    if (centred) {
        // Window centres strictly inside the margin, from rint(at - reach) + 1 to rint(at + reach) - 1;
        // the grids leave out the offset equal to the width difference, so the area ends one pixel past
        // the last window.
        int first, last;
        if (!Rounded(at - reach, first) || !Rounded(at + reach, last)) return false;
        axis.lo = first + 1 - axis.half;
        axis.hi = last - 1 + axis.half + 2;
    } else if (!Rounded(at - axis.half - reach, axis.lo) || !Rounded(at + axis.half + reach, axis.hi)) {
        return false;
    }
    axis.lo = std::max(axis.lo, 0);
    axis.hi = std::min(axis.hi, last);
    if (axis.hi - axis.lo < 2 * axis.half + 1) return false;
    if (!Rounded(axis.seed - extent, axis.boxLo)) return false;
    axis.boxHi = axis.boxLo + 2 * axis.half + 1;
    return axis.boxLo >= 0 && axis.boxHi <= last;
}

bool Plan(const TrackerImpArgs& a, int scale, double boxFactor, bool centred, SearchWindow& plan) {
    if (a.width < 2 || a.height < 2 || scale < 1) return false;
    AxisPlan x, y;
    if (!PlanAxis(a.predicted.x, a.seedPos.x, a.size.x, a.search.x, a.width, scale, boxFactor, centred, x) ||
        !PlanAxis(a.predicted.y, a.seedPos.y, a.size.y, a.search.y, a.height, scale, boxFactor, centred, y))
        return false;
    plan.search = {x.lo, y.lo, x.hi, y.hi};
    plan.box = {x.boxLo, y.boxLo, x.boxHi, y.boxHi};
    plan.hx = x.half;
    plan.hy = y.half;
    plan.seed = {x.seed, y.seed};
    return true;
}

}  // namespace

double PixelFromUnit(double u, int size, int scale) { return scale * (size * (u + 1) / 2 - 0.5); }

double UnitFromPixel(double x, int size, int scale) { return 2 * (x / scale + 0.5) / size - 1; }

bool PlanSearch(const TrackerImpArgs& a, int scale, double boxFactor, SearchWindow& plan) {
    return Plan(a, scale, boxFactor, false, plan);
}

bool PlanFineSearch(const TrackerImpArgs& a, int scale, double boxFactor, SearchWindow& plan) {
    return Plan(a, scale, boxFactor, true, plan);
}

int FineMagnification(int requested) { return requested == 4 || requested == 8 ? requested : 1; }
