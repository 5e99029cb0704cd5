#include "Mave/Main/lens/CaliMap.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/Spline.h"
#include "Rin/Thread.h"

namespace {

// Spline value of a radial table at t, held at the end values outside the knots; 0 for an empty table.
double TableValue(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& d2,
                  int n, double t) {
    if (n <= 0) return 0;
    if (n == 1 || t <= x[0]) return y[0];
    if (t >= x[n - 1]) return y[n - 1];
    double value = 0;
    splinder(x.data(), y.data(), d2.data(), n, t, &value, nullptr);
    return value;
}

}  // namespace

int CaliMap::AddRef() { return _InterlockedIncrement(&refCount); }

int CaliMap::Release() {
    const int count = _InterlockedDecrement(&refCount);
    if (count <= 0) delete this;
    return count;
}

QvPoint CaliMap::LensApply(QvPoint p, double aspect, int* inside) const {
    const double f = RadialApply(std::sqrt(aspect * aspect * p.x * p.x + p.y * p.y));
    if (inside) *inside = 1;
    return {f * p.x, f * p.y};
}

QvPoint CaliMap::LensRemove(QvPoint p, double aspect, int* inside) const {
    double f;
    const int in = RadialRemove(std::sqrt(aspect * aspect * p.x * p.x + p.y * p.y), &f);
    if (inside) *inside = in;
    return {f * p.x, f * p.y};
}

double CaliMap::RadialApply(double r) const {
    if (r <= 0 || fwdCount <= 0) return 0;
    return TableValue(fwdR, fwdRd, fwdD2, fwdCount, r) / r;
}

int CaliMap::RadialRemove(double rd, double* factor) const {
    if (rd <= 0) {
        *factor = 1;
        return rd == 0;
    }
    const int n = revCount;
    if (n > 1 && rd > rdTable[n - 1]) {
        *factor = endRatio;
        return 0;
    }
    *factor = TableValue(rdTable, rTable, d2Table, n, rd) / rd;
    return 1;
}

void CaliMap::BuildRemove() {
    // Extend the covered radius until its distorted radius reaches rMax. A step that does not increase rd
    // counts as a fold: with a radius so large that b + step == b the march could otherwise never end.
    double b = rMax, d = b * RadialApply(b), step = 0.1;
    while (d < rMax) {
        const double next = b + step, dNext = next * RadialApply(next);
        if (dNext <= d) {
            if (step < 1e-4) break;
            step /= 2;
        } else {
            b = next;
            d = dNext;
        }
    }
    const double entries = std::rint(std::min(2000.0, 500 * b));
    const int count = entries >= 1 ? static_cast<int>(entries) : 0;
    const int n = count < 1 ? 2 : count + 1;
    revCount = n;
    rdTable.assign(n, 0.0);
    rTable.assign(n, 0.0);
    d2Table.assign(n, 0.0);
    const double spacing = b / std::max(count, 1);
    for (int j = 1; j < n; ++j) {
        const double r = j * spacing, rd = r * RadialApply(r);
        rTable[j] = r;
        rdTable[j] = rd;
        // Only the increasing part is usable (a NaN ends it too).
        if (!(rd > rdTable[j - 1])) {
            revCount = j;
            break;
        }
    }
    const int last = revCount - 1;
    // A table of the origin alone has no ratio; r/rd tends to 1 there.
    endRatio = last > 0 ? rTable[last] / rdTable[last] : 1;
    spline(rdTable.data(), rTable.data(), revCount, d2Table.data());
}
