#pragma once
// The interpolating curves of the flex solver: a natural cubic spline through an ordered list of points,
// parameterised by chord length normalised to run from 0 at the first point to 1 at the last.
// Flex3DSpline holds 3-D points (Vector), Flex2DSpline 2-D points (QvPoint); both are one design.
//
// The user fills points, calls Build, then evaluates with At (or splintVec / splintPoint on the arrays).
// Plain object, one thread at a time; its arrays free themselves.

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

template <class Point>
struct FlexSpline {
    int pointCount = 0;  // n, the number of points of the last Build
    Tab<Point> points;   // filled by the user before Build
    Tab<double> params;  // t[0] … t[n-1], non-decreasing from 0 to 1
    Tab<Point> second;   // per point and coordinate, the natural spline's second derivative at t[i]

    // Sets pointCount, params and second from points; params and second then hold n entries, their storage
    // grown only when too small. Coincident points give all parameters 0. A point repeating its predecessor
    // shares its knot: the curve is the spline through the distinct points.
    void Build();

    // The point of the curve at t: the first point at or below t[0], the last at or above t[n-1], the
    // single point for n = 1 and the zero point for n = 0. Valid after Build.
    Point At(double t) const;
};

struct Flex3DSpline : FlexSpline<Vector> {};
struct Flex2DSpline : FlexSpline<QvPoint> {};
