/*
 * Checks a cubic spline through a list of points, in 2-D and 3-D, whose parameter is the distance
 * along the chords divided by their total. Points are loaded into the spline, Build computes the
 * parameters and second derivatives, and At then evaluates the curve. The cases cover a bent
 * curve, straight lines, repeated points, very short lists and an empty one, where a zero length
 * could otherwise lead to a division by zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/seeding/FlexSpline.h"

namespace {

// Clears first, so one spline can be built again on another list. Build has to follow the appends,
// since the parameters and second derivatives depend on the complete list.
template <class Spline, class Point>
void BuildOn(Spline& spline, const std::vector<Point>& points) {
    spline.points.Clear();
    for (const Point& p : points) spline.points.Append(p);
    spline.Build();
}

void ExpectPoint(const Vector& got, const Vector& want, double tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(FlexSpline, PassesThroughItsPointsAtNormalisedChordLength) {
    const std::vector<Vector> arc = {{1, 0, 0}, {0.8, 0.6, 0.1}, {0, 1, 0.5}, {-0.6, 0.8, 0.2}, {-1, 0, 0}};
    Flex3DSpline curve;
    BuildOn(curve, arc);
    ASSERT_EQ(curve.pointCount, 5);
    ASSERT_EQ(curve.params.count, 5);
    ASSERT_EQ(curve.second.count, 5);
    // Adds up the chord lengths independently of the spline; each sum divided by the total is the
    // parameter expected for that point.
    double length = 0;
    std::vector<double> along = {0};
    for (size_t i = 1; i < arc.size(); ++i) {
        const double dx = arc[i].x - arc[i - 1].x, dy = arc[i].y - arc[i - 1].y, dz = arc[i].z - arc[i - 1].z;
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
        along.push_back(length);
    }
    for (size_t i = 0; i < arc.size(); ++i) {
        EXPECT_NEAR(curve.params[static_cast<int>(i)], along[i] / length, 1e-15);
        ExpectPoint(curve.At(along[i] / length), arc[i], 1e-14);
    }
    // Compared exactly: the last parameter must be 1 and not merely close to it.
    EXPECT_EQ(curve.params[4], 1);
    // Natural ends, bent in between; the curve is held at its ends outside [0, 1].
    EXPECT_EQ(curve.second[0].x, 0);
    EXPECT_EQ(curve.second[4].y, 0);
    // The y values rise from 0 to 1 and fall back to 0, so the second derivative in the middle is
    // negative.
    EXPECT_LT(curve.second[2].y, 0);
    ExpectPoint(curve.At(-0.5), arc[0], 0);
    ExpectPoint(curve.At(1.5), arc[4], 0);

    // Rebuilt on fewer points, every array follows the new count.
    BuildOn(curve, std::vector<Vector>{{0, 0, 0}, {0, 0, 2}});
    EXPECT_EQ(curve.pointCount, 2);
    EXPECT_EQ(curve.params.count, 2);
    // A quarter of the way along a single chord of length 2 is z = 0.5.
    ExpectPoint(curve.At(0.25), {0, 0, 0.5}, 1e-15);
}

// Short and degenerate lists in 2-D: the parameter of each point and the curve at a few parameters.
TEST(FlexSpline, ShortAndDegenerateLists) {
    // On a line, parameter and distance are proportional: chords of 1 and 3 put the points at 0,
    // 0.25 and 1, and t = 0.5 falls at x = 2. Coincident points have no length at all, and each
    // then gets parameter 0.
    const struct {
        const char* name;
        std::vector<QvPoint> points;
        std::vector<double> params;
        std::vector<std::pair<double, QvPoint>> samples;
    } kCases[] = {
        {"one point", {{3, 4}}, {0}, {{-1, {3, 4}}, {0.5, {3, 4}}, {2, {3, 4}}}},
        {"two points", {{0, 0}, {3, 4}}, {0, 1}, {{0.2, {0.6, 0.8}}, {0.5, {1.5, 2}}}},
        {"coincident", {{2, 1}, {2, 1}, {2, 1}}, {0, 0, 0}, {{0, {2, 1}}, {0.5, {2, 1}}}},
        {"line, unequal spacing", {{0, 0}, {1, 0}, {4, 0}}, {0, 0.25, 1}, {{0.5, {2, 0}}, {0.75, {3, 0}}}},
        {"repeat on a line", {{0, 0}, {1, 0}, {1, 0}, {4, 0}}, {0, 0.25, 0.25, 1}, {{0.5, {2, 0}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Flex2DSpline curve;
        BuildOn(curve, c.points);
        ASSERT_EQ(curve.params.count, static_cast<int>(c.params.size()));
        for (int i = 0; i < curve.params.count; ++i) {
            EXPECT_NEAR(curve.params[i], c.params[i], 1e-15);
            // Every case is a point or a straight line, so there is no bending anywhere, and the
            // zero-length chords must not bring in a NaN.
            EXPECT_NEAR(curve.second[i].x, 0, 1e-14);
            EXPECT_NEAR(curve.second[i].y, 0, 1e-14);
        }
        for (const auto& s : c.samples) {
            const QvPoint p = curve.At(s.first);
            EXPECT_NEAR(p.x, s.second.x, 1e-14) << s.first;
            EXPECT_NEAR(p.y, s.second.y, 1e-14) << s.first;
        }
    }
}

// A repeated point inside a curved list leaves the curve of the distinct points, finite everywhere.
TEST(FlexSpline, RepeatedPointMatchesTheListWithoutIt) {
    const std::vector<QvPoint> distinct = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    std::vector<QvPoint> repeated = distinct;
    // The copy of (1, 1) adds a chord of length 0. The total and the other parameters stay the
    // same, so both splines can be compared at equal t.
    repeated.insert(repeated.begin() + 2, distinct[1]);
    Flex2DSpline plain, twin;
    BuildOn(plain, distinct);
    BuildOn(twin, repeated);
    // A step of 1/64 is exact in binary, so the loop reaches t = 1 and tests the end of the curve
    // too.
    for (double t = 0; t <= 1; t += 1.0 / 64) {
        const QvPoint a = plain.At(t), b = twin.At(t);
        ASSERT_TRUE(std::isfinite(b.x) && std::isfinite(b.y)) << t;
        EXPECT_NEAR(b.x, a.x, 1e-14) << t;
        EXPECT_NEAR(b.y, a.y, 1e-14) << t;
    }
}

// Build and At must both cope with a list that never received a point.
TEST(FlexSpline, EmptyListEvaluatesToZero) {
    Flex3DSpline curve;
    curve.Build();
    EXPECT_EQ(curve.pointCount, 0);
    ExpectPoint(curve.At(0.5), {0, 0, 0}, 0);
}

}  // namespace
