/*
 * Exercises the JeoVarMet minimiser on small functions with known answers. TestVarMet supplies the
 * bounds, the iteration limits and a sample function; Optimize moves x, has BuildFOMValue store
 * the samples at x, and reads the number back through EvaluateFOMValue. The search works in
 * normalised variables, where -1 and 1 stand for the bounds, so step sizes and gradients scale
 * with half the range. Each test calls Setup with the variable count before it uses x.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "Mave/Main/hierarchy/JeoVarMet.h"

namespace {

// A value of one element whose samples are (term, valid) at x; the number is the mean of valid terms.
class TestVarMet : public JeoVarMet {
  public:
    using Samples = std::function<std::vector<std::pair<double, bool>>(const std::vector<double>&)>;
    TestVarMet(std::vector<double> lo, std::vector<double> hi, int samples, Samples f)
        : lo_(std::move(lo)), hi_(std::move(hi)), samples_(samples), f_(std::move(f)) {}

    double MinV(int i) override { return lo_[i]; }
    double MaxV(int i) override { return hi_[i]; }
    // Stores each sample as a (sum, count) pair, with 0 and 0 for an invalid one so that it adds
    // nothing to the mean. The function must return at least samples_ terms, as the loop indexes
    // them directly.
    void BuildFOMValue(JeoFOMValue& v) override {
        ++builds;
        JeoFOMElement& e = *v.elements[0];
        const auto terms = f_(x);
        for (int k = 0; k < samples_; ++k) {
            e.pairs[2 * k] = terms[k].second ? terms[k].first : 0;
            e.pairs[2 * k + 1] = terms[k].second ? 1 : 0;
        }
        // Both the element's and the value's cached results must go, or the next evaluation would
        // return the number of the previous x.
        e.Invalidate();
        v.valid = 0;
    }
    double EvaluateFOMValue(JeoFOMValue& v) override {
        if (v.valid) return v.value;
        std::vector<JeoSumCount> scratch(static_cast<size_t>(samples_));
        JeoSumCount net;
        v.elements[0]->NetValue(net, scratch.data());
        // With no valid sample the count is 0, and the value is 0 instead of a division by zero.
        v.value = net.count != 0 ? net.sum / net.count : 0;
        v.valid = 1;
        return v.value;
    }
    int ITMAX() override { return itmax; }
    int RESTARTS() override { return restarts; }

    int itmax = 60;
    int restarts = 3;
    // Counts objective evaluations, so a test can pin down how much work a search did.
    int builds = 0;

  protected:
    std::vector<int> FOMElementSizes() override { return {samples_}; }

  private:
    std::vector<double> lo_, hi_;
    int samples_;
    Samples f_;
};

TestVarMet::Samples Quadratic(std::vector<double> target, std::vector<double> weight) {
    // Captured by copy, because the function outlives the arguments of Quadratic.
    return [=](const std::vector<double>& x) {
        double sum = 0;
        for (size_t i = 0; i < x.size(); ++i) sum += weight[i] * (x[i] - target[i]) * (x[i] - target[i]);
        return std::vector<std::pair<double, bool>>{{sum, true}};
    };
}

TEST(JeoVarMet, FindsTheMinimumOfAQuadratic) {
    const struct {
        const char* name;
        std::vector<double> lo, hi, start, target, weight;
    } kCases[] = {
        {"one variable", {-1}, {3}, {0}, {0.4}, {1}},
        {"coupled scales", {-2, 0}, {2, 10}, {0.5, 5}, {0.3, 5.2}, {4, 0.1}},
        {"three", {-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, {0.2, -0.3, 0.1}, {1, 2, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestVarMet m(c.lo, c.hi, 1, Quadratic(c.target, c.weight));
        m.Setup(int(c.start.size()));
        m.x = c.start;
        EXPECT_EQ(m.Optimize(), 1);
        // The tolerance follows the range: 1e-3 of a range of 10 allows 0.01.
        for (size_t i = 0; i < c.start.size(); ++i)
            EXPECT_NEAR(m.x[i], c.target[i], 1e-3 * (c.hi[i] - c.lo[i]));
        EXPECT_LT(m.currentFOM, 1e-6);
    }
}

TEST(JeoVarMet, StepIsLimitedToTheMaximumStep) {
    // One iteration and no restart: one line search, whose full step of 0.01 (normalised) is accepted.
    TestVarMet m({0, 0}, {10, 10}, 1, Quadratic({9, 6}, {1, 0.5}));
    m.itmax = 1;
    m.restarts = 0;
    m.Setup(2);
    m.x = {5, 5};
    EXPECT_EQ(m.Optimize(), 0);
    // Half the range is 5, so the step of 0.01 moves x[0] by 0.05. It gets the full step although
    // x[1] moves too, so the limit applies to the largest component and not to the vector's
    // length.
    EXPECT_NEAR(m.x[0], 5 + 0.01 * 5, 1e-12);
    EXPECT_GT(m.x[1], 5);
    EXPECT_LT(m.x[1], 5 + 0.01 * 5);
}

TEST(JeoVarMet, FlatFunctionRestartsThenConverges) {
    TestVarMet m({-1, -1}, {1, 1}, 1, [](const std::vector<double>&) {
        return std::vector<std::pair<double, bool>>{{2.0, true}};
    });
    m.Setup(2);
    m.x = {0.25, -0.5};
    EXPECT_EQ(m.Optimize(), 1);
    EXPECT_EQ(m.x, (std::vector<double>{0.25, -0.5}));
    // The limit is 3 restarts, and the count ends one past it when the search gives up and reports
    // convergence.
    EXPECT_EQ(m.restartCount, 4);
    // One gradient (4 values), four line searches of a start and a trial, the final value.
    EXPECT_EQ(m.builds, 4 + 4 * 2 + 1);
}

TEST(JeoVarMet, ExhaustedIterationsReturnZero) {
    TestVarMet m({-100}, {100}, 1, Quadratic({90}, {1}));
    // Half the range is 100, so a normalised step of 0.01 is 1 unit; five iterations are far too
    // few for the 90 units to the target.
    m.itmax = 5;
    m.restarts = 1;
    m.Setup(1);
    m.x = {0};
    EXPECT_EQ(m.Optimize(), 0);
    EXPECT_GT(m.x[0], 0);
    EXPECT_LT(m.x[0], 90);
}

TEST(JeoVarMet, GradientComparesMatchedSamples) {
    // Sample 1 appears above x = 0.5 with a large term; matched, it counts on neither side.
    TestVarMet m({-1}, {3}, 2, [](const std::vector<double>& x) {
        return std::vector<std::pair<double, bool>>{{(x[0] - 0.2) * (x[0] - 0.2), true}, {5.0, x[0] > 0.5}};
    });
    m.Setup(1);
    m.restarts = -1;  // Optimize then only builds its values
    m.Optimize();
    const double p = -0.25;  // x = 2 p + 1 = 0.5
    m.Grad(&p);
    // The slope in x is 2 * 0.3 = 0.6, doubled to 1.2 because x changes by 2 per unit of p.
    // Unmatched, the mean would jump from 0.09 to about 2.55 just above x = 0.5 and swamp this.
    EXPECT_NEAR(m.g[0], 2 * (0.5 - 0.2) * 2, 1e-6);
}

}  // namespace
