#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Mave/Main/tracker/InteRgn.h"

namespace {

// cogen · s for the 5 × 5 samples of f, row by row from y = -2.
void Fit(const std::function<double(double, double)>& f, double coeffs[6]) {
    double s[25];
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) s[5 * (y + 2) + (x + 2)] = f(x, y);
    for (int k = 0; k < 6; ++k) {
        coeffs[k] = 0;
        for (int i = 0; i < 25; ++i) coeffs[k] += cogen.data[k * 25 + i] * s[i];
    }
}

TEST(InteRgn, BuildsTheLeastSquaresOperatorOnce) {
    InteRgnSetup();
    ASSERT_EQ(cogen.rows, 6);
    ASSERT_EQ(cogen.cols, 25);
    ASSERT_EQ(cogen.size, 150);
    // Closed forms over the symmetric grid: x² - 2 and y² - 2 are orthogonal to the constant, and the
    // odd terms to everything else (sums of 70, 400 and 100 over the grid).
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const int i = 5 * (y + 2) + (x + 2);
            const double expected[6] = {
                (x * x - 2) / 70.0, x * y / 200.0,
                (y * y - 2) / 70.0, x / 100.0,
                y / 100.0,          1 / 25.0 - 2 * (x * x - 2) / 70.0 - 2 * (y * y - 2) / 70.0};
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(cogen.data[k * 25 + i], expected[k], 1e-14) << "row " << k;
        }
    EXPECT_NEAR(cogen.data[5 * 25 + 12], 0.04 + 8 / 70.0, 1e-14);  // the centre's weight in g

    const double* built = cogen.data;
    InteRgnSetup();
    EXPECT_EQ(cogen.data, built);
}

TEST(InteRgn, FitsQuadraticSurfaces) {
    InteRgnSetup();
    double c[6];
    Fit([](double, double) { return 3.5; }, c);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(c[k], 0, 1e-13) << k;
    EXPECT_NEAR(c[5], 3.5, 1e-13);

    // Any surface of the model comes back exactly.
    Fit(
        [](double x, double y) {
            return 0.7 * x * x + 2 * -0.3 * x * y + 1.1 * y * y + 2 * 0.4 * x + 2 * -0.9 * y + 5;
        },
        c);
    const double model[6] = {0.7, -0.3, 1.1, 0.4, -0.9, 5};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(c[k], model[k], 1e-13) << k;

    // A peak between pixels: its stationary point solves a x + b y = -d, b x + c y = -e.
    Fit([](double x, double y) { return -(x - 0.25) * (x - 0.25) - (y + 0.5) * (y + 0.5); }, c);
    const double det = c[0] * c[2] - c[1] * c[1];
    ASSERT_GT(det, 0);
    const double px = (-c[3] * c[2] + c[4] * c[1]) / det;
    const double py = (-c[4] * c[0] + c[3] * c[1]) / det;
    EXPECT_NEAR(px, 0.25, 1e-13);
    EXPECT_NEAR(py, -0.5, 1e-13);
    EXPECT_LT(c[0], 0);  // a maximum
}

TEST(InteRgn, SmoothsNoiseTowardsTheFit) {
    // Samples off the model: the operator returns the least-squares surface, whose residual is orthogonal
    // to every term.
    InteRgnSetup();
    auto f = [](double x, double y) { return std::cos(0.6 * x) * std::exp(-0.2 * y * y) + 0.1 * x * x * x; };
    double c[6];
    Fit(f, c);
    const auto term = [](int k, double x, double y) {
        const double t[6] = {x * x, 2 * x * y, y * y, 2 * x, 2 * y, 1};
        return t[k];
    };
    for (int k = 0; k < 6; ++k) {
        double dot = 0;
        for (int y = -2; y <= 2; ++y)
            for (int x = -2; x <= 2; ++x) {
                const double fit =
                    c[0] * x * x + 2 * c[1] * x * y + c[2] * y * y + 2 * c[3] * x + 2 * c[4] * y + c[5];
                dot += (f(x, y) - fit) * term(k, x, y);
            }
        EXPECT_NEAR(dot, 0, 1e-12) << k;
    }
}

}  // namespace
