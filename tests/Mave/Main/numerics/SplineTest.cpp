/*
 * Splines are used in two steps: spline or cyclic_spline fills y2 with second derivatives at the
 * knots, then splinder, splintPoint or splintVec evaluates from the same x, y and y2. The tests
 * check both steps against curves with known answers, and pin the result codes and the handling of
 * zero, one or two samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/numerics/Spline.h"

namespace {

TEST(Spline, StraightLineHasNoCurvatureAndExtrapolatesOnTheLine) {
    // Uneven knots, so an error in how the spacing enters would bend the line.
    double x[5] = {0, 0.5, 1.5, 2, 4};
    double y[5], y2[5];
    for (int i = 0; i < 5; ++i) y[i] = 3 * x[i] - 1;
    spline(x, y, 5, y2);
    for (double d : y2) EXPECT_NEAR(d, 0, 1e-14);
    // -1 and 6 lie outside the knots, where splinder must go on along the line, to -4 and 17.
    for (double t : {-1.0, 0.0, 0.25, 1.0, 3.9, 4.0, 6.0}) {
        double value = 0, slope = 0;
        splinder(x, y, y2, 5, t, &value, &slope);
        EXPECT_NEAR(value, 3 * t - 1, 1e-13) << t;
        EXPECT_NEAR(slope, 3, 1e-13) << t;
    }
}

TEST(Spline, ThreeSamplesWorkedValue) {
    double x[3] = {0, 1, 2}, y[3] = {0, 1, 0}, y2[3] = {9, 9, 9};
    // The end derivatives are 0 and the middle one solves 4·d = 6·(-1 - 1), so d = -3. At 0.5 the
    // chord gives 0.5 and the curvature adds (0.125 - 0.5)·(-3)/6 = 0.1875, in all 0.6875.
    spline(x, y, 3, y2);
    EXPECT_EQ(y2[0], 0);
    EXPECT_EQ(y2[1], -3);
    EXPECT_EQ(y2[2], 0);
    double value = 0;
    EXPECT_EQ(splinder(x, y, y2, 3, 0.5, &value, nullptr), 1);
    EXPECT_EQ(value, 0.6875);
    // The y component is twice the x component throughout, so its result doubles to 1.375.
    QvPoint py[3] = {{0, 0}, {1, 2}, {0, 0}}, py2[3] = {{0, 0}, {-3, -6}, {0, 0}};
    const QvPoint p = splintPoint(x, py, py2, 3, 0.5);
    EXPECT_EQ(p.x, 0.6875);
    EXPECT_EQ(p.y, 1.375);
}

TEST(Spline, ShortInputs) {
    double x[3] = {0, 1, 2}, y[3] = {4, 5, 7};
    double y2[3] = {9, 9, 9};
    // Two samples make a straight line. The third entry keeps its 9, as nothing past the count may
    // be written.
    spline(x, y, 2, y2);
    EXPECT_EQ(y2[0], 0);
    EXPECT_EQ(y2[1], 0);
    EXPECT_EQ(y2[2], 9);
    spline(x, y, 0, y2);
    EXPECT_EQ(y2[2], 9);

    double value = -1, slope = -1;
    // A single sample is a constant with slope 0 and result 0; without samples the result is -1
    // and the outputs stay as they were.
    EXPECT_EQ(splinder(x, y, y2, 1, 5, &value, &slope), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(slope, 0);
    value = -1;
    EXPECT_EQ(splinder(x, y, y2, 0, 5, &value, &slope), -1);
    EXPECT_EQ(value, -1);

    Vector v[1] = {{1, 2, 3}}, v2[1] = {{0, 0, 0}};
    const Vector one = splintVec(x, v, v2, 1, 9), none = splintVec(x, v, v2, 0, 9);
    EXPECT_EQ(one.z, 3);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.z, 0);
    y2[0] = 9;
    cyclic_spline(x, y, 1, y2);
    EXPECT_EQ(y2[0], 0);
}

TEST(Spline, EndsAndResultCodes) {
    double x[4] = {1, 2, 4, 5}, y[4] = {1, 3, 2, 6}, y2[4];
    spline(x, y, 4, y2);
    double value = 0;
    // Result 2 means at or before the first knot, 3 at the last one and 1 between them. Either
    // output pointer may be null.
    EXPECT_EQ(splinder(x, y, y2, 4, 1, &value, nullptr), 2);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(splinder(x, y, y2, 4, 5, &value, nullptr), 3);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(splinder(x, y, y2, 4, 3, &value, nullptr), 1);
    EXPECT_EQ(splinder(x, y, y2, 4, 0, nullptr, nullptr), 2);

    // The slope agrees with the value's central difference inside the knots.
    for (double t : {1.3, 2.0001, 3.7, 4.6}) {
        double slope = 0, up = 0, down = 0;
        splinder(x, y, y2, 4, t, nullptr, &slope);
        splinder(x, y, y2, 4, t + 1e-6, &up, nullptr);
        splinder(x, y, y2, 4, t - 1e-6, &down, nullptr);
        EXPECT_NEAR(slope, (up - down) / 2e-6, 1e-6) << t;
    }

    Vector v[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}, v2[4] = {};
    // Outside the knots splintVec holds the end sample, whereas splinder continues along a line.
    const Vector below = splintVec(x, v, v2, 4, -3), above = splintVec(x, v, v2, 4, 50);
    EXPECT_EQ(below.x, 1);
    EXPECT_EQ(below.y, 2);
    EXPECT_EQ(below.z, 3);
    EXPECT_EQ(above.x, 1);
}

TEST(Spline, PeriodicSineHasMatchingEndSlopes) {
    constexpr double kPi = 3.141592653589793;
    for (int n : {2, 3, 12, 40}) {
        SCOPED_TRACE(n);
        const double period = 3;
        std::vector<double> x(n + 1), y(n + 1), y2(n + 1);
        for (int i = 0; i <= n; ++i) {
            x[i] = period * i / n;
            y[i] = std::sin(2 * kPi * x[i] / period);
        }
        cyclic_spline(x.data(), y.data(), n, y2.data());
        const double w2 = (2 * kPi / period) * (2 * kPi / period);
        // The second derivative of the sine is -w2·y. Two or three samples are too coarse to
        // approximate it, so those sizes check just the matching end slopes.
        if (n >= 12) {
            for (int i = 0; i < n; ++i) EXPECT_NEAR(y2[i], -w2 * y[i], 0.03 * w2) << i;
        }
        // Evaluate over the whole period (y[n] = y[0] closes the curve).
        y[n] = y[0];
        // cyclic_spline was given n samples, so the closing entry is copied here before n + 1
        // knots are evaluated.
        y2[n] = y2[0];
        double startSlope = 0, endSlope = 0;
        // Stepping just inside the ends takes the slopes from the first and last segments.
        splinder(x.data(), y.data(), y2.data(), n + 1, x[0] + 1e-12, nullptr, &startSlope);
        splinder(x.data(), y.data(), y2.data(), n + 1, x[n] - 1e-12, nullptr, &endSlope);
        EXPECT_NEAR(startSlope, endSlope, 1e-9);
    }
}

}  // namespace
