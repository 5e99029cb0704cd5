/*
 * Bowl answers the search's questions about limits, derivative kinds and run counts, and scores a
 * quadratic whose minimum is known. Start has to come before Search: it calls Setup, which fills
 * n, centre and halfRange, and turns a start point into unit coordinates. Search then moves that
 * array in place, while FOM reads params in the parameters' own units.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VarMet.h"

namespace {

// Σ weight[i]·(params[i] − target[i])² over the parameters, counting evaluations and recording the
// points in unit coordinates.
class Bowl : public VarMet {
  public:
    std::vector<double> lo, hi, target, weight;
    // Per parameter: 0 takes no derivative, 1 a one-sided difference (one extra evaluation) and 2
    // a central one (two extra).
    std::vector<int> sides;
    std::vector<std::vector<double>> evaluated;
    int restarts = 3, itmax = 60;
    double eps = 3e-8;

    explicit Bowl(int count)
        : lo(count, -2), hi(count, 2), target(count, 0), weight(count, 1), sides(count, 1) {}
    double MinV(int i) override { return lo[i]; }
    double MaxV(int i) override { return hi[i]; }
    int Sides(int i) override { return sides[i]; }
    int RESTARTS() override { return restarts; }
    int ITMAX() override { return itmax; }
    double EPS() override { return eps; }
    double FOM() override {
        // A copy is kept because params is reused for the next point.
        evaluated.emplace_back(params, params + n);
        double f = 0;
        for (int i = 0; i < n; ++i) f += weight[i] * (params[i] - target[i]) * (params[i] - target[i]);
        return f;
    }
    std::vector<double> Start(std::vector<double> p) {
        Setup(static_cast<int>(p.size()));
        std::vector<double> u(p.size());
        // A parameter with a zero range divides by zero here, so its entry must be replaced before
        // searching.
        for (int i = 0; i < n; ++i) u[i] = (p[i] - centre[i]) / halfRange[i];
        return u;
    }
};

// The bowl scoring a gradient's points last to first, as a side-by-side evaluation may.
class ReversedBowl : public Bowl {
  public:
    using Bowl::Bowl;
    // points holds count rows of n values. Each is copied into params before scoring, so params
    // ends on the first point and not on the last.
    void FOMs(const double* points, int count, double* values) override {
        for (int k = count - 1; k >= 0; --k) {
            std::copy(points + k * n, points + (k + 1) * n, params);
            values[k] = FOM();
        }
    }
};

TEST(VarMet, GradientPointsScoredInAnyOrderGiveTheSameSearch) {
    Bowl one(4);
    ReversedBowl together(4);
    for (Bowl* b : {&one, static_cast<Bowl*>(&together)}) {
        b->target = {1.3, 0.7, -0.4, 0.2};
        b->weight = {1, 3, 0.5, 2};
        // Mixing all three kinds makes the number of gradient points differ from the number of
        // parameters.
        b->sides = {1, 2, 0, 2};
    }
    std::vector<double> u1 = one.Start({1.1, 1.0, 0.3, -0.5}), u2 = together.Start({1.1, 1.0, 0.3, -0.5});
    EXPECT_EQ(one.Search(u1.data()), together.Search(u2.data()));
    EXPECT_EQ(u1, u2);
    EXPECT_EQ(std::vector<double>(one.grad, one.grad + 4),
              std::vector<double>(together.grad, together.grad + 4));
    EXPECT_EQ(std::vector<double>(one.params, one.params + 4),
              std::vector<double>(together.params, together.params + 4));
    // Just the counts are compared, since the points within a gradient are recorded in a different
    // order.
    EXPECT_EQ(one.evaluated.size(), together.evaluated.size());
}

TEST(VarMet, QuadraticConvergesWithSmallFirstStep) {
    Bowl b(3);
    b.lo = {-1, 0, 10};
    b.hi = {3, 4, 30};
    b.target = {1.3, 0.7, 17};
    b.weight = {1, 3, 0.1};
    b.sides = {1, 2, 1};
    std::vector<double> u = b.Start({1.1, 1.0, 18});
    const std::vector<double> u0 = u;
    ASSERT_TRUE(b.Search(u.data()));
    // halfRange·u + centre maps back to the parameter's own units. The third range, 10 to 30, has
    // centre 20 and half range 10, so its target 17 is u = -0.3.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(b.halfRange[i] * u[i] + b.centre[i], b.target[i], 1e-4 * b.halfRange[i]);
    // Evaluations 0 … 4 are the first gradient (1 + one-sided + two central + one-sided), then the first
    // trial.
    const std::vector<double>& first = b.evaluated[5];
    // The first trial may move a parameter by no more than 0.01 in unit coordinates; the 1e-15
    // allows for rounding.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::fabs((first[i] - b.centre[i]) / b.halfRange[i] - u0[i]), 0.01 + 1e-15);
}

TEST(VarMet, RunLimits) {
    Bowl b(2);
    std::vector<double> u = b.Start({1, 1});
    // The number of runs is restarts + 1, so -1 means none, and nothing is evaluated.
    b.restarts = -1;
    EXPECT_FALSE(b.Search(u.data()));
    EXPECT_TRUE(b.evaluated.empty());

    b.restarts = 2;
    b.itmax = 0;
    EXPECT_FALSE(b.Search(u.data()));
    // Without iterations each of the three runs stops after its gradient: the point itself plus
    // one step for each of the two parameters.
    EXPECT_EQ(b.evaluated.size(), 3u * (1 + 2));  // three gradients
    EXPECT_EQ(b.restartCount, 3);

    // One iteration per run, four runs, from far away: no convergence.
    b.evaluated.clear();
    b.restarts = 3;
    b.itmax = 1;
    u = b.Start({1.9, -1.9});
    EXPECT_FALSE(b.Search(u.data()));
    EXPECT_EQ(b.restartCount, 4);
}

TEST(VarMet, HeldAndDegenerateParameters) {
    Bowl b(3);
    b.sides = {1, 0, 1};    // parameter 1 has no derivative
    b.lo[2] = b.hi[2] = 5;  // parameter 2 has a zero range
    b.target = {0.5, 1.0, 7};
    std::vector<double> u = b.Start({-0.5, -1.0, 5});
    // Start gave 0/0 for this parameter. A finite value takes its place, and the search must leave
    // it alone.
    u[2] = 0.25;
    ASSERT_TRUE(b.Search(u.data()));
    EXPECT_EQ(b.halfRange[2], 0);
    EXPECT_EQ(b.grad[1], 0);
    EXPECT_EQ(b.grad[2], 0);
    EXPECT_EQ(u[1], -0.5);  // start value kept
    EXPECT_EQ(u[2], 0.25);
    // With a zero half range the mapping yields the centre, 5, whatever u holds, so the target of
    // 7 is never approached.
    for (const auto& p : b.evaluated) EXPECT_EQ(p[2], 5);
    EXPECT_NEAR(b.halfRange[0] * u[0] + b.centre[0], 0.5, 1e-3);
}

TEST(VarMet, MinimumOutsideTheRangeIsFollowed) {
    Bowl b(1);
    b.lo = {0};
    b.hi = {1};
    // The limits set the scale and do not clamp: centre and half range are both 0.5, so the start
    // 0.9 is u = 0.8 and the minimum 1.4 is u = 1.8.
    b.target = {1.4};
    std::vector<double> u = b.Start({0.9});
    ASSERT_TRUE(b.Search(u.data()));
    EXPECT_GT(u[0], 1.0);
    EXPECT_NEAR(b.halfRange[0] * u[0] + b.centre[0], 1.4, 1e-4);
}

TEST(VarMet, TolxFollowsEpsAndSetupReplacesTheBlock) {
    Bowl b(2);
    EXPECT_EQ(b.TOLX(), 4 * 3e-8);
    b.eps = 1e-3;
    // TOLX follows the changed eps, so it has to ask EPS() again instead of keeping an earlier
    // result.
    EXPECT_EQ(b.TOLX(), 4e-3);

    b.Start({0, 0});
    EXPECT_EQ(b.n, 2);
    Bowl c(4);
    c.lo = {0, 0, 0, 0};
    c.hi = {2, 4, 6, 8};
    c.Setup(4);
    c.hi = {10, 10, 10, 10};
    // A second Setup must read the limits afresh: the first gave centre[3] = 4 and halfRange[0] =
    // 1, and now both are 5.
    c.Setup(4);
    EXPECT_EQ(c.centre[3], 5);
    EXPECT_EQ(c.halfRange[0], 5);
    // invHessian points into block and is no allocation of its own, so it has to be set again
    // whenever the block is replaced.
    EXPECT_EQ(c.invHessian, c.block + 44);
    EXPECT_EQ(c.delta, 4e-5);
}

}  // namespace
