// The rows of the compound kinds against their own error sums: for a step v of the solve's unknowns
// the slope of the error sum is −2·g·v and, where the residuals are linear in the unknowns, its
// curvature is v·N·v (g, N the right-hand side and matrix the rows added). Direction columns of lines,
// planes and spacings are stepped across their direction, as the solve's update normalises them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "CompoundScene.h"
#include "Mave/Main/numerics/VectorOps.h"

namespace {

struct Case {
    std::string name;
    double worldSize;
    bool linear;
    // Writes the rows into s and returns the compound's row.
    std::function<int(CompoundScene&)> rows;
};

// A step of every column, with each child's direction component removed from its direction columns.
std::vector<double> Step(CompoundScene& s, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(CompoundScene::kColumns);
    for (double& x : v) x = u(engine);
    for (auto& c : s.t.Camera().constraints) {
        const int t = c->resultType, f = c->firstColumn;
        if (f < 0 || (t != kAdvResultLine && t != kAdvResultPlane && t != kAdvResultSpacing)) continue;
        const Vector d = vecops::Normalized(c->results[0]);
        const double along = v[f] * d.x + v[f + 1] * d.y + v[f + 2] * d.z;
        for (int k = 0; k < 3; ++k) v[f + k] -= along * vecops::At(d, k);
    }
    return v;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"ParallelLines", 1, false,
         [](CompoundScene& s) {
             return s.Compound("P", "Parallel",
                               {s.Line("A", {1, 0, 0}), s.Line("B", vecops::Normalized({0.9, 0.4, -0.2}))}, 2);
         }},
        {"ParallelLinePlaneSpacing", 2.5, false,
         [](CompoundScene& s) {
             return s.Compound("P", "Parallel",
                               {s.Line("A", vecops::Normalized({1, 0.2, 0})), s.Plane("B", vecops::Normalized({0.1, 0.3, 1})),
                                s.Spacing("C", {2, 1.5, 0.5})});
         }},
        {"PerpendicularPlaneFirst", 2.5, false,
         [](CompoundScene& s) {
             return s.Compound("Q", "Perpendicular",
                               {s.Plane("A", vecops::Normalized({0.2, 0, 1})), s.Line("B", vecops::Normalized({0.1, 0.3, 1})),
                                s.Spacing("C", {0.4, 0.3, 1.2}), s.Plane("D", vecops::Normalized({1, 0.1, 0.3}))});
         }},
        {"SameSpacing", 2.5, true,
         [](CompoundScene& s) {
             return s.Compound("S", "SameSpacing",
                               {s.Spacing("A", {1, 0.1, 0}), s.Spacing("B", {-1.2, 0, 0.1}), s.Spacing("C", {0.9, 0.2, 0.1})});
         }},
        {"IntersectLinePlaneSpacing", 2.5, false,
         [](CompoundScene& s) {
             const int x = s.Compound("X", "IntersectsAtPoint",
                                      {s.Line("A", vecops::Normalized({1, 0.2, 0.1}), {0, 1, 0.5}),
                                       s.Plane("B", vecops::Normalized({0.1, 0.3, 1}), 0.7),
                                       s.Spacing("C", {0.5, 0.5, 0.2}, {1, -1, 0})});
             s.t.rows.SetVec(x, kAdvCnsResult0, {0.3, 0.8, 0.2});
             return x;
         }},
    };
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CompoundRows : public ::testing::TestWithParam<Case> {};

TEST_P(CompoundRows, AreTheModelOfTheErrorSum) {
    const Case& c = GetParam();
    CompoundScene s;
    const int row = c.rows(s);
    s.Load(c.worldSize);
    CnsTrace& compound = s.Trace(row);
    compound.active = 1;
    compound.SetupConstraint(s.t.run.get());
    ASSERT_LE(s.t.run->reducedUnknowns, CompoundScene::kColumns);
    const std::vector<double> v = Step(s, 7);
    double slope = 0, curvature = 0;
    s.Model(compound, v, slope, curvature);
    const double h = 1e-5;
    auto at = [&](double x) {
        std::vector<double> step(v);
        for (double& e : step) e *= x;
        return s.ErrorAfter(compound, step);
    };
    const double e0 = at(0), up = at(h), down = at(-h);
    ASSERT_GT(e0, 1e-4) << "the case starts off its constraint";
    EXPECT_NEAR((up - down) / (2 * h), slope, 1e-6 * (1 + std::fabs(slope)));
    if (c.linear) {
        const double big = 0.3;
        EXPECT_NEAR(at(big), e0 + big * slope + big * big * curvature, 1e-9 * (1 + e0));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CompoundRows, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
