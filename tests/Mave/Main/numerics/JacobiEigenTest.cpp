/*
 * Checks the symmetric eigensolver by feeding it small row-major matrices and testing the
 * eigenvalues in d, the eigenvectors in the columns of v, and what is left in the input. The
 * solver works in place on the upper triangle, so the tests treat the input's final state as part
 * of the contract. Each matrix borrows a vector's storage through View, which must be declared
 * after that vector so it lets go first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Mave/Main/numerics/JacobiEigen.h"

namespace {

using Vec = std::vector<double>;

struct View {
    Matrix m;
    View(Vec& v, int64_t n) : m(v.data(), n, n, n * n) {}
    // Clearing data keeps Matrix's destructor from acting on memory that the vector owns.
    ~View() { m.data = nullptr; }
};

TEST(JacobiEigen, TwoByTwo) {
    Vec a = {2, 1, 1, 2};
    View ma(a, 2);
    Matrix d, v;
    ASSERT_TRUE(JacobiEigen(ma.m, d, v));
    EXPECT_NEAR(d.data[0], 1, 1e-15);
    EXPECT_NEAR(d.data[1], 3, 1e-15);
    const double r = 1 / std::sqrt(2.0);
    EXPECT_NEAR(v.data[0], r, 1e-15);  // column 0: (r, −r)
    EXPECT_NEAR(v.data[2], -r, 1e-15);
    EXPECT_NEAR(v.data[1], r, 1e-15);  // column 1: (r, r)
    EXPECT_NEAR(v.data[3], r, 1e-15);
    EXPECT_EQ(a, (Vec{2, 0, 1, 2}));  // upper rotated to zero, diagonal and lower kept
}

TEST(JacobiEigen, DiagonalAndTinyOrders) {
    Vec a = {3, 0, 0, 0, 1, 0, 0, 0, 2};
    View ma(a, 3);
    Matrix d, v;
    ASSERT_TRUE(JacobiEigen(ma.m, d, v));
    EXPECT_EQ(d.rows, 3);
    EXPECT_EQ(d.cols, 1);
    // Eigenvalues stay in diagonal order, 3, 1, 2, and are not sorted.
    EXPECT_EQ((Vec{d.data[0], d.data[1], d.data[2]}), (Vec{3, 1, 2}));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v.data[i], i % 4 == 0 ? 1 : 0);

    Vec one = {-5};
    View m1(one, 1);
    ASSERT_TRUE(JacobiEigen(m1.m, d, v));
    EXPECT_EQ(d.data[0], -5);
    EXPECT_EQ(v.data[0], 1);

    Vec none;
    View m0(none, 0);
    ASSERT_TRUE(JacobiEigen(m0.m, d, v));
    EXPECT_EQ(d.rows, 0);
    EXPECT_EQ(v.size, 0);
}

TEST(JacobiEigen, RandomSymmetricDecomposes) {
    const int n = 7;
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = u(gen);
    // The solver overwrites a, so the residual check below needs this full symmetric copy.
    const Vec a0 = a;
    // The lower triangle is never read: poison it.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) a[i * n + j] = std::numeric_limits<double>::quiet_NaN();
    const Vec poisoned = a;
    View ma(a, n);
    Matrix d, v;
    ASSERT_TRUE(JacobiEigen(ma.m, d, v));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = a[i * n + j];
            // NaN compares unequal even to itself, so the untouched lower triangle has to be
            // tested with isnan.
            EXPECT_TRUE(j > i ? x == 0 : j == i ? x == poisoned[i * n + j] : std::isnan(x)) << i << "," << j;
        }
    for (int p = 0; p < n; ++p)
        for (int i = 0; i < n; ++i) {
            double av = 0;
            // Column p of v must satisfy A·v = d[p]·v, checked row by row.
            for (int k = 0; k < n; ++k) av += a0[i * n + k] * v.data[k * n + p];
            EXPECT_NEAR(av, d.data[p] * v.data[i * n + p], 1e-13);
        }
}

TEST(JacobiEigen, NonConvergenceReportsFalse) {
    Vec a = {1, std::numeric_limits<double>::quiet_NaN(), 0, 1};
    View ma(a, 2);
    Matrix d, v;
    EXPECT_FALSE(JacobiEigen(ma.m, d, v));
    // The outputs are sized even when the solver gives up.
    EXPECT_EQ(d.rows, 2);
}

}  // namespace
