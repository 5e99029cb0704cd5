/*
 * Turns control points into a closed polyline and answers two questions about it: whether a point
 * is inside, and where its edges cross the rows of an image. Both constructors feed Take, then
 * Finish rotates and closes the points and calls Build. Build cuts them into segments at the
 * corners; for each segment it collects knots, fits the cubics and lets Examine append samples.
 * The segment arrays are scratch space reused from one segment to the next, while Inside and
 * Crossing read the finished samples.
 */
#include "Mave/Main/scene/RotoSpline.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Mave/Main/facets/QvoScene.h"
#include "Mave/Main/numerics/Spline.h"

namespace scene {

namespace {

double Distance(QvPoint a, QvPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The knot interval [lo, lo + 1] of t[0 .. last] that holds u, by bisection.
int IntervalOf(const double* t, int last, double u) {
    // Needs t[0] <= u < t[last]. A u equal to a knot falls in the interval that starts there: with
    // knots 0, 1, 3, 6 and u = 3 the result is 2.
    int lo = 0, hi = last;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (t[mid] > u ? hi : lo) = mid;
    }
    return lo;
}

// The cubic on knots t[lo] and t[lo + 1] at u, the values at the upper knot taken from index end.
double CubicAt(const double* t, const double* y, const double* y2, int lo, int end, double u) {
    const double h = t[lo + 1] - t[lo];
    if (h == 0) return y[lo];
    const double a = (t[lo + 1] - u) / h, b = (u - t[lo]) / h;
    return a * y[lo] + b * y[end] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[end]) * h * h / 6;
}

// The natural cubic through knots t[0 .. n-1] at u, held at the end values outside them.
double NaturalAt(const double* t, const double* y, const double* y2, int n, double u) {
    if (n == 1 || u <= t[0]) return y[0];
    if (u >= t[n - 1]) return y[n - 1];
    const int lo = IntervalOf(t, n - 1, u);
    return CubicAt(t, y, y2, lo, lo + 1, u);
}

// The periodic cubic with knots t[0 .. n] (the last closing back onto value 0) at u in [t[0], t[n]).
double PeriodicAt(const double* t, const double* y, const double* y2, int n, double u) {
    const int lo = IntervalOf(t, n, u);
    // There are n + 1 knots but n values: with n = 3, interval 2 runs from value 2 to value 0.
    return CubicAt(t, y, y2, lo, (lo + 1) % n, u);
}

// Inserts v into the sorted row after any equal values.
void InsertSorted(Tab<double>& row, double v) {
    row.Append(v);
    int i = row.count - 1;
    for (; i > 0 && row[i - 1] > v; --i) row[i] = row[i - 1];
    row[i] = v;
}

}  // namespace

Spline::Spline(QvoScene* scene, SplineID s, int frame, double tolerance_) : tolerance(tolerance_) {
    invert = scene->GetI(8, s, splinef::kInvert) != 0;
    const uint64_t dim = scene->GetShotDim(scene->GetI(8, s, splinef::kShot));
    // The width is in the low 32 bits and the height in the high 32. If either is 0 the scale
    // stays (1, 1).
    const double w = static_cast<double>(dim & 0xFFFFFFFFu), h = static_cast<double>(dim >> 32);
    if (w > 0 && h > 0) scale = {(w - 1) / w, (h - 1) / h};
    const int n = scene->GetSplinePtCount(s);
    for (int j = 2; j < n; ++j)
        Take(scene->GetSplinePtPos(s, j, frame, 0), scene->GetI(8, s, splinef::kCorners, j) != 0, j);
    Finish();
}

Spline::Spline(int n, const QvPoint* points_, const char* corners_, double tolerance_)
    : tolerance(tolerance_) {
    for (int j = 0; j < n; ++j) Take(points_[j], corners_[j] != 0, j);
    Finish();
}

void Spline::Take(QvPoint p, bool corner, int source) {
    // A repeat of the last kept point would give two equal knots. It is dropped together with its
    // corner flag.
    if (points.count > 0 && points[points.count - 1].x == p.x && points[points.count - 1].y == p.y) return;
    points.Append(p);
    corners.Append(corner ? 1 : 0);
    sources.Append(source);
    if (corner) ++cornerCount;
}

// By value: appending may move the arrays.
void Spline::CopyToEnd(int j) {
    const QvPoint p = points[j];
    const char corner = corners[j];
    const int source = sources[j];
    points.Append(p);
    corners.Append(corner);
    sources.Append(source);
}

void Spline::Finish() {
    int first = 0;
    while (first < points.count && !corners[first]) ++first;
    // Segments must start at a corner, so the points before the first one move to the end: flags
    // 0, 0, 1, 0 give the point order 2, 3, 0, 1. With no corner, first equals the count and
    // nothing moves.
    if (first < points.count && first > 0) {
        for (int j = 0; j < first; ++j) CopyToEnd(j);
        memmove(points.data, points.data + first, sizeof(QvPoint) * (points.count - first));
        memmove(corners.data, corners.data + first, points.count - first);
        memmove(sources.data, sources.data + first, sizeof(int) * (points.count - first));
        points.count -= first;
        corners.count -= first;
        sources.count -= first;
    }
    // An input that already ends on its first point is closed by that point: a second copy would give
    // a zero-length interval, on which the curve fit divides by zero.
    const int last = points.count - 1;
    if (last > 0 && points[last].x == points[0].x && points[last].y == points[0].y) {
        corners[last] = corners[0];
        sources[last] = sources[0];
    } else if (points.count > 0) {
        CopyToEnd(0);
    }
    Build();
}

void Spline::Build() {
    const int n = points.count;
    if (n == 0) return;
    chord.Append(0);
    for (int k = 1; k < n; ++k) chord.Append(chord[k - 1] + Distance(points[k - 1], points[k]));
    totalLength = chord[n - 1];
    if (cornerCount != 0) {
        AddKnot(0);
        sampleChord.Append(chord[0]);
        samples.Append(points[0]);
        // A corner ends one segment and starts the next, so its knot is added twice. The closing
        // point carries the first point's corner flag, which ends the last segment inside the
        // loop.
        for (int k = 1; k < n; ++k) {
            AddKnot(k);
            if (!corners[k]) continue;
            EndSegment();
            segmentKnots.Clear();
            segmentX.Clear();
            segmentY.Clear();
            AddKnot(k);
        }
    } else {
        for (int k = 0; k < n; ++k) segmentKnots.Append(chord[k]);
        for (int k = 0; k < n - 1; ++k) {
            segmentX.Append(points[k].x);
            segmentY.Append(points[k].y);
        }
        EndSegment();
    }
    // The box is taken from the samples because the curve can bulge past its control points.
    for (int i = 0; i < samples.count; ++i) {
        boxMin = {std::fmin(boxMin.x, samples[i].x), std::fmin(boxMin.y, samples[i].y)};
        boxMax = {std::fmax(boxMax.x, samples[i].x), std::fmax(boxMax.y, samples[i].y)};
    }
}

void Spline::AddKnot(int k) {
    segmentKnots.Append(chord[k]);
    segmentX.Append(points[k].x);
    segmentY.Append(points[k].y);
}

// Fits the current segment (natural with corners, periodic without) and samples its intervals.
void Spline::EndSegment() {
    const int values = segmentX.count;
    curvatureX.Reserve(values);
    curvatureY.Reserve(values);
    curvatureX.count = curvatureY.count = values;
    if (cornerCount != 0) {
        spline(segmentKnots.data, segmentX.data, values, curvatureX.data);
        spline(segmentKnots.data, segmentY.data, values, curvatureY.data);
    } else {
        cyclic_spline(segmentKnots.data, segmentX.data, values, curvatureX.data);
        cyclic_spline(segmentKnots.data, segmentY.data, values, curvatureY.data);
        // Examine adds the end of an interval but not its start, so the very first sample is added
        // here. With corners, Build has already done that.
        sampleChord.Append(0);
        samples.Append(points[0]);
    }
    for (int k = 1; k < segmentKnots.count; ++k) Examine(segmentKnots[k - 1], segmentKnots[k]);
}

// Works on the segment arrays as they stand, so its answers hold only for the segment fitted last.
QvPoint Spline::Evaluate(double t) const {
    if (cornerCount != 0) {
        const int n = segmentX.count;
        return {NaturalAt(segmentKnots.data, segmentX.data, curvatureX.data, n, t),
                NaturalAt(segmentKnots.data, segmentY.data, curvatureY.data, n, t)};
    }
    const double period = totalLength;
    // With a period of 0 the second loop below would not end.
    if (!(period > 0)) return points[0];
    while (t < 0) t += period;
    while (t >= period) t -= period;
    const int n = segmentX.count;
    return {PeriodicAt(segmentKnots.data, segmentX.data, curvatureX.data, n, t),
            PeriodicAt(segmentKnots.data, segmentY.data, curvatureY.data, n, t)};
}

// Splits while the midpoint strays from the chord by more than the tolerance, and stops where the
// interval can no longer be split (a tolerance of 0 would otherwise never end).
void Spline::Examine(double t0, double t1) {
    // In the periodic case the closing knot equals the period and wraps to 0, so the last sample
    // is the first point again.
    QvPoint p1 = Evaluate(t1);
    for (;;) {
        const double tm = (t0 + t1) / 2;
        if (!(tm > t0 && tm < t1)) break;
        const QvPoint p0 = Evaluate(t0), m = Evaluate(tm);
        const QvPoint mid = {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
        if (!(Distance(m, mid) > tolerance)) break;
        // The left half recurses and the right half goes round the loop, which keeps the samples
        // in order along the curve.
        Examine(t0, tm);
        t0 = tm;
    }
    sampleChord.Append(t1);
    samples.Append(p1);
}

bool Spline::Inside(QvPoint p) const {
    const QvPoint q = {p.x * scale.x, p.y * scale.y};
    if (q.x < boxMin.x || q.x > boxMax.x || q.y < boxMin.y || q.y > boxMax.y) return invert;
    int winding = 0;
    for (int i = 0; i + 1 < samples.count; ++i) {
        const QvPoint a = samples[i], b = samples[i + 1];
        // Positive when q lies to the left of the edge from a to b. For the edge (1, -1) to (1, 1)
        // and q = (0, 0) it is 2, so the winding goes up by one. The half-open ranges of y below
        // keep a vertex where the outline passes through q's height from counting twice.
        const double side = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
        if (a.y <= q.y && q.y < b.y && side > 0) ++winding;
        if (b.y <= q.y && q.y < a.y && side < 0) --winding;
    }
    return (winding != 0) != invert;
}

std::unique_ptr<Tab<double>[]> Spline::Crossing(int width, int height, double aspect) const {
    if (height < 0) return nullptr;
    std::unique_ptr<Tab<double>[]> rows(new Tab<double>[height]);
    if (samples.count < 2) return rows;
    // Neither the scale nor the invert flag takes part in this mapping. For width 101 and aspect
    // 1, x = -1, 0 and 1 give columns 0, 50 and 100.
    const auto column = [&](QvPoint s) { return (width - 1) / 2.0 * (1 + s.x / aspect); };
    const auto row = [&](QvPoint s) { return (height - 1) / 2.0 * (1 + s.y); };
    for (int i = 0; i + 1 < samples.count; ++i) {
        const double px = column(samples[i]), py = row(samples[i]);
        const double qx = column(samples[i + 1]), qy = row(samples[i + 1]);
        if (qy > py) {
            const double slope = (qx - px) / (qy - py);
            // From row 1.5 to 4 and column 10 to 20 the slope is 4, giving column 12 on row 2 and
            // 16 on row 3. Clamping the start keeps rows outside the image from becoming an index.
            for (double r = std::fmax(std::ceil(py), 0.0); r < qy && r < height; ++r)
                InsertSorted(rows[static_cast<int>(r)], px + (r - py) * slope);
        } else if (qy < py) {
            const double slope = (qx - px) / (qy - py);
            // The limit of -0.5 lets row 0 through and stops before -1.
            for (double r = std::fmin(std::floor(py), height - 1.0); r > qy && r > -0.5; --r)
                InsertSorted(rows[static_cast<int>(r)], px + (r - py) * slope);
        } else if (py == std::floor(py) && py >= 0 && py < height) {
            InsertSorted(rows[static_cast<int>(py)], px);
            InsertSorted(rows[static_cast<int>(py)], qx);
        }
    }
    return rows;
}

}  // namespace scene
