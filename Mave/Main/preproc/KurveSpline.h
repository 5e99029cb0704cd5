#pragma once
// One tone curve of the colour-curve stage: a natural cubic spline through its control points, cut into
// independent pieces where a control point is listed twice in a row (a corner), so the two sides of a
// corner have their own slopes. Inputs and outputs are on the 0 to 1 scale. Read-only once built, so
// several threads may evaluate it.

#include <vector>

#include "Mave/Base/Tab.h"

class KurveSpline {
  public:
    // The first min(x.count, y.count) points; x ascending.
    KurveSpline(const Tab<double>& x, const Tab<double>& y);

    // 0 without points, the only output for one point, the first or last output at or beyond the ends,
    // else the spline of the interval holding v.
    double At(double v) const;

  private:
    std::vector<double> x_, y_, y2_;
};
