/*
 * Builds and evaluates a spline through 3-D or 2-D points, with the parameter running from 0 to 1
 * by chord length. Build must run before At, which reads the parameters and second derivatives it
 * leaves behind.
 */
#include "Mave/Main/seeding/FlexSpline.h"

#include <cmath>
#include <vector>

#include "Mave/Main/numerics/Spline.h"

namespace {

// Lists the coordinates of a point type as member pointers, so Distance and Build work unchanged
// in two or three dimensions.
template <class Point>
struct Coords;

template <>
struct Coords<Vector> {
    static constexpr double Vector::*kMember[] = {&Vector::x, &Vector::y, &Vector::z};
};

template <>
struct Coords<QvPoint> {
    static constexpr double QvPoint::*kMember[] = {&QvPoint::x, &QvPoint::y};
};

template <class Point>
double Distance(const Point& a, const Point& b) {
    double sum = 0;
    for (double Point::*c : Coords<Point>::kMember) sum += (a.*c - b.*c) * (a.*c - b.*c);
    return std::sqrt(sum);
}

// This overload and the next let At pick the evaluator by point type.
Vector Splint(double* t, Vector* points, Vector* second, int n, double at) {
    return splintVec(t, points, second, n, at);
}

QvPoint Splint(double* t, QvPoint* points, QvPoint* second, int n, double at) {
    return splintPoint(t, points, second, n, at);
}

template <class Value>
void SetCount(Tab<Value>& tab, int n) {
    tab.Reserve(n);
    tab.count = n;
}

}  // namespace

template <class Point>
void FlexSpline<Point>::Build() {
    const int n = points.count;
    pointCount = n;
    if (n == 0) return;
    SetCount(params, n);
    SetCount(second, n);

    params[0] = 0;
    for (int i = 1; i < n; ++i) params[i] = params[i - 1] + Distance(points[i], points[i - 1]);
    const double length = params[n - 1];
    // When all points coincide the parameters stay 0, which leaves a single knot below.
    if (length != 0) {
        const double inv = 1 / length;
        for (int i = 1; i < n; ++i) params[i] *= inv;
    }

    // Equal knots would divide by zero inside spline: a repeated point takes its twin's knot.
    std::vector<int> knotOf(n);
    // Parameters 0, 0, 0.5, 1 give the knots {0, 2, 3} and knotOf {0, 0, 1, 2}.
    std::vector<int> firstOfKnot = {0};
    for (int i = 1; i < n; ++i) {
        if (params[i] > params[firstOfKnot.back()]) firstOfKnot.push_back(i);
        knotOf[i] = static_cast<int>(firstOfKnot.size()) - 1;
    }
    const int knots = static_cast<int>(firstOfKnot.size());
    std::vector<double> t(knots), values(knots), derivs(knots);
    for (int k = 0; k < knots; ++k) t[k] = params[firstOfKnot[k]];
    for (double Point::*c : Coords<Point>::kMember) {
        for (int k = 0; k < knots; ++k) values[k] = points[firstOfKnot[k]].*c;
        spline(t.data(), values.data(), knots, derivs.data());
        // Spreads the derivatives back from knots to points, so second keeps one entry per point
        // as At expects.
        for (int i = 0; i < n; ++i) second[i].*c = derivs[knotOf[i]];
    }
}

template <class Point>
Point FlexSpline<Point>::At(double t) const {
    // Uses the count taken by Build, so points appended later do not take part until the next
    // Build.
    return Splint(params.data, points.data, second.data, pointCount, t);
}

// The member bodies live in this source file, so both point types must be instantiated here for
// other files to link.
template struct FlexSpline<Vector>;
template struct FlexSpline<QvPoint>;
