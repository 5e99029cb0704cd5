/*
 * Pins the conventions other code has to share: a * b applies a first and then b, a singular
 * matrix inverts to all zeros, and angles turn into a matrix and back in six axis orders. Where
 * several angle sets describe one rotation, the tests compare matrices or state which set is to be
 * picked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Mave/Main/numerics/Transform.h"

namespace {

constexpr double kPi = 3.141592653589793;

// MapNoTrans uses just the 3 x 3 part, so the translation is added afterwards.
Vector Apply(const Transform& t, const Vector& p) {
    const Vector q = MapNoTrans(p, t);
    return {q.x + t.t[0], q.y + t.t[1], q.z + t.t[2]};
}

// Entries are arbitrary, not those of a rotation, so Inv cannot pass by merely transposing.
Transform Random(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-2, 2);
    Transform t;
    for (auto& row : t.r)
        for (double& v : row) v = u(rng);
    for (double& v : t.t) v = u(rng);
    return t;
}

void ExpectSameMatrix(const Transform& a, const Transform& b, double tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.r[i][j], b.r[i][j], tol) << i << "," << j;
}

TEST(Transform, CompositionAppliesLeftThenRightAndInverseUndoesIt) {
    std::mt19937 rng(7);
    const Transform identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    for (int trial = 0; trial < 20; ++trial) {
        const Transform a = Random(rng), b = Random(rng);
        const Vector p{0.3, -1.2, 2.5};
        const Vector viaProduct = Apply(a * b, p), viaSteps = Apply(b, Apply(a, p));
        EXPECT_NEAR(viaProduct.x, viaSteps.x, 1e-12);
        EXPECT_NEAR(viaProduct.y, viaSteps.y, 1e-12);
        EXPECT_NEAR(viaProduct.z, viaSteps.z, 1e-12);

        // Multiplying by 1 and adding 0 round nothing, so exact equality is required.
        const Transform same = identity * a;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_EQ(same.r[i][j], a.r[i][j]);
            EXPECT_EQ(same.t[i], a.t[i]);
        }
        const Transform round = a * a.Inv();
        // Looser than the composition check, because a small determinant magnifies rounding in the
        // inverse.
        ExpectSameMatrix(round, identity, 1e-9);
        for (double v : round.t) EXPECT_NEAR(v, 0, 1e-9);
    }
}

TEST(Transform, SingularInvertsToZeros) {
    Transform zero{};
    // With a translation present, the test also shows that the inverse's translation is cleared
    // and not just negated.
    zero.t[0] = 5;
    // The second row is twice the first, and the determinant -2 - 4 + 6 is exactly 0.
    Transform flat{{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}, {1, 1, 1}};
    for (const Transform& t : {zero, flat}) {
        const Transform inv = t.Inv();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_EQ(inv.r[i][j], 0);
            EXPECT_EQ(inv.t[i], 0);
        }
    }
}

TEST(Transform, RotationAnglesRoundTripInEveryOrder) {
    std::mt19937 rng(11);
    // The middle angle stays 1e-3 short of a quarter turn, where the other two stop being unique
    // and could not be compared one by one.
    std::uniform_real_distribution<double> outer(-kPi + 1e-6, kPi), middle(-kPi / 2 + 1e-3, kPi / 2 - 1e-3);
    // The middle angle of each order: 0 y, 1 z, 2 x, 3 z, 4 x, 5 y.
    const int kMiddle[6] = {1, 2, 0, 2, 0, 1};
    for (int order = 0; order < 6; ++order) {
        SCOPED_TRACE(order);
        for (int trial = 0; trial < 50; ++trial) {
            double a[3] = {outer(rng), outer(rng), outer(rng)};
            a[kMiddle[order]] = middle(rng);
            Transform t;
            // fromRotation must clear an earlier translation, which is why Pose sets t after
            // calling it.
            t.t[0] = 9;
            t.fromRotation({a[0], a[1], a[2]}, order);
            EXPECT_EQ(t.t[0], 0);
            Vector back;
            t.toRotation(back, order);
            EXPECT_NEAR(back.x, a[0], 1e-9);
            EXPECT_NEAR(back.y, a[1], 1e-9);
            EXPECT_NEAR(back.z, a[2], 1e-9);
        }
    }
}

// With the middle angle at a quarter turn, just the sum or difference of the outer two is
// determined. The returned angles may therefore differ from the given ones, and the matrix rebuilt
// from them is compared instead.
TEST(Transform, GimbalLockAnglesRebuildTheMatrix) {
    const int kMiddle[6] = {1, 2, 0, 2, 0, 1};
    for (int order = 0; order < 6; ++order)
        for (double sign : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " sign " << sign);
            double a[3] = {0.7, -1.9, 2.4};
            a[kMiddle[order]] = sign * kPi / 2;
            Transform t, rebuilt;
            t.fromRotation({a[0], a[1], a[2]}, order);
            Vector angles;
            t.toRotation(angles, order);
            const double m[3] = {angles.x, angles.y, angles.z};
            EXPECT_NEAR(std::fabs(m[kMiddle[order]]), kPi / 2, 1e-12);
            rebuilt.fromRotation(angles, order);
            ExpectSameMatrix(rebuilt, t, 1e-9);
        }
}

TEST(Transform, UnknownOrderActsAsOrderTwo) {
    const Vector angles{0.4, -0.3, 1.1};
    Transform a, b;
    a.fromRotation(angles, 7);
    b.fromRotation(angles, 2);
    // Zero tolerance: both orders must run the same arithmetic.
    ExpectSameMatrix(a, b, 0);
    Vector back7, back2;
    a.toRotation(back7, 7);
    a.toRotation(back2, 2);
    EXPECT_EQ(back7.x, back2.x);
    EXPECT_EQ(back7.y, back2.y);
    EXPECT_EQ(back7.z, back2.z);
}

TEST(Transform, ConformZXYPicksTheNearestEquivalent) {
    // Angles are in degrees. 20 becomes 380 by a full turn; (170, 0, 0) is the same rotation as
    // (180 - 170, 180, 180). At x = 90 just y - z counts, so z takes the reference's 5 and y
    // becomes 35, as 50 - 20 = 35 - 5. At x = -90 it is y + z, and 50 + 20 = 65 + 5.
    const struct {
        Vector a, ref, expected;
    } kCases[] = {
        {{10, 20, 30}, {10, 380, 30}, {10, 380, 30}},
        {{170, 0, 0}, {10, 180, 180}, {10, 180, 180}},
        {{90, 50, 20}, {0, 0, 5}, {90, 35, 5}},
        {{-90, 50, 20}, {0, 0, 5}, {-90, 65, 5}},
    };
    for (const auto& c : kCases) {
        const Vector r = ConformZXY(c.a, c.ref);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.z, c.expected.z);
    }
}

}  // namespace
