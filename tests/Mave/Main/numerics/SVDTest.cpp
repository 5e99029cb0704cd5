/*
 * Each decomposition overwrites its input with U and fills v and w, so the tests keep a copy of
 * the input, rebuild the product from the outputs and compare. SVDdecompose is read row-major and
 * SVDflip column-major; the accessor lambdas given to ExpectDecomposition carry that difference,
 * so one check serves both. A completed run is expected to return -1 and a cancelled one 999999.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/numerics/SVDflip.h"

namespace {

using Vec = std::vector<double>;

// Entries are drawn in storage order, so a seed fixes the array and the caller decides whether to
// read it by rows or by columns.
Vec RandomMatrix(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(m) * n);
    for (double& x : a) x = u(gen);
    return a;
}

// Checks U·diag(w)·Vᵀ = A, UᵀU = I over the columns whose w is not zero to rounding, VᵀV = I and w ≥ 0.
// u, v and a read the three arrays in their layouts.
template <class AtU, class AtV, class AtA>
void ExpectDecomposition(int m, int n, AtU u, AtV v, AtA a, const Vec& w, double tol) {
    // No tolerance here: even a tiny negative singular value, or a NaN, fails.
    for (double x : w) EXPECT_GE(x, 0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            // k runs over n even when m < n, so U is expected as m x n, one column for each entry
            // of w.
            for (int k = 0; k < n; ++k) s += u(i, k) * w[k] * v(j, k);
            EXPECT_NEAR(s, a(i, j), tol) << i << "," << j;
        }
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double sv = 0, su = 0;
            for (int k = 0; k < n; ++k) sv += v(k, p) * v(k, q);
            EXPECT_NEAR(sv, p == q ? 1 : 0, tol);
            // A column of U with a zero singular value adds nothing to the product and need not be
            // a unit vector. For 2 x 5 it cannot be otherwise, since at most two columns of length
            // 2 are orthonormal.
            if (w[p] < tol || w[q] < tol) continue;
            for (int k = 0; k < m; ++k) su += u(k, p) * u(k, q);
            EXPECT_NEAR(su, p == q ? 1 : 0, tol);
        }
}

// The sign sits in U and V because w may not be negative: -1 · 2.5 · -1 = 2.5 and -1 · 4 · 1 = -4.
// Zero keeps both factors at +1.
const struct {
    const char* name;
    double a, u, w, v;
} kOneByOne[] = {
    {"positive", 2.5, -1, 2.5, -1},
    {"negative", -4, -1, 4, 1},
    {"zero", 0, 1, 0, 1},
};

TEST(SVDdecompose, OneByOneSignConventions) {
    for (const auto& c : kOneByOne) {
        SCOPED_TRACE(c.name);
        // The 7s are filler that the call has to replace.
        double a = c.a, v = 7, w = 7, e = 7;
        EXPECT_EQ(SVDdecompose(&a, &v, 1, 1, &w, &e), -1);
        EXPECT_EQ(a, c.u);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(v, c.v);
        // The first call left U in a, so the input is loaded again.
        a = c.a;
        v = w = 7;
        EXPECT_EQ(SVDflip(&a, &v, 1, 1, &w, nullptr), -1);
        EXPECT_EQ(a, c.u);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(v, c.v);
    }
}

TEST(SVDdecompose, DiagonalValuesStayUnsorted) {
    // One pair ascends and the other descends, so sorting in either direction would fail one of
    // them.
    const double kDiag[][2] = {{1, 3}, {3, 1}};
    for (const auto& d : kDiag) {
        double a[4] = {d[0], 0, 0, d[1]}, v[4], w[2];
        ASSERT_EQ(SVDdecompose(a, v, 2, 2, w, nullptr), -1);
        EXPECT_EQ(w[0], d[0]);
        EXPECT_EQ(w[1], d[1]);
        const double minusI[4] = {-1, 0, 0, -1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(a[i], minusI[i]);
            EXPECT_EQ(v[i], minusI[i]);
        }
    }
}

TEST(SVDdecompose, ReconstructsRandomMatrices) {
    const int kShapes[][2] = {{3, 3}, {4, 3}, {7, 5}, {12, 12}, {2, 5}, {3, 7}, {1, 4}, {40, 31}};
    unsigned seed = 1;
    for (const auto& sh : kShapes) {
        const int m = sh[0], n = sh[1];
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        const Vec a0 = RandomMatrix(m, n, seed++);
        Vec a = a0, v(n * n), w(n), e(n, 123.0);
        ASSERT_EQ(SVDdecompose(a.data(), v.data(), m, n, w.data(), e.data()), -1);
        ExpectDecomposition(
            m, n, [&](int i, int j) { return a[i * n + j]; }, [&](int i, int j) { return v[i * n + j]; },
            [&](int i, int j) { return a0[i * n + j]; }, w, 1e-12);
        // The rank is at most m, so at least n - m values must vanish, such as three for 2 x 5.
        if (m < n) {  // the last sweeps leave the structural zeros exact or at rounding level
            int zeros = 0;
            for (double x : w) zeros += x < 1e-12;
            EXPECT_GE(zeros, n - m);
        }
    }
}

TEST(SVDdecompose, EmptyAndNonFinite) {
    // With no columns there is nothing to read or write, so null arrays are accepted and the run
    // counts as complete.
    EXPECT_EQ(SVDdecompose(nullptr, nullptr, 3, 0, nullptr, nullptr), -1);
    EXPECT_EQ(SVDflip(nullptr, nullptr, 3, 0, nullptr, nullptr), -1);
    // A NaN runs through the same steps and ends in some result, without hanging.
    Vec a = RandomMatrix(4, 4, 9), v(16), w(4);
    a[5] = std::numeric_limits<double>::quiet_NaN();
    const int r = SVDdecompose(a.data(), v.data(), 4, 4, w.data(), nullptr);
    // Only the bounds are checked, because the outcome with a NaN is not fixed: -1 or a value
    // below n = 4.
    EXPECT_GE(r, -1);
    EXPECT_LT(r, 4);
}

TEST(SVDflip, ReconstructsAndAgreesWithRowMajor) {
    const int kShapes[][2] = {{5, 5}, {9, 6}, {33, 33}, {4, 7}};
    unsigned seed = 20;
    for (const auto& sh : kShapes) {
        // Columns of v are max(m, n) apart: 9 for 9 x 6, where the check reads just the first 6
        // entries of each, and 7 for 4 x 7.
        const int m = sh[0], n = sh[1], ldv = m > n ? m : n;
        SCOPED_TRACE(testing::Message() << m << "x" << n);
        const Vec a0 = RandomMatrix(m, n, seed++);  // column-major
        Vec a = a0, v(static_cast<size_t>(ldv) * n), w(n);
        ASSERT_EQ(SVDflip(a.data(), v.data(), m, n, w.data(), nullptr), -1);
        ExpectDecomposition(
            m, n, [&](int i, int j) { return a[i + m * j]; }, [&](int i, int j) { return v[i + ldv * j]; },
            [&](int i, int j) { return a0[i + m * j]; }, w, 1e-12);

        // The same matrix row-major gives the same singular values, to rounding, in the same order.
        Vec r(static_cast<size_t>(m) * n), rv(n * n), rw(n);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) r[i * n + j] = a0[i + m * j];
        ASSERT_EQ(SVDdecompose(r.data(), rv.data(), m, n, rw.data(), nullptr), -1);
        // Compared index by index without sorting, so a different order of the values fails too.
        for (int j = 0; j < n; ++j) EXPECT_NEAR(w[j], rw[j], 1e-12);
    }
}

TEST(SVDflip, SquareRowMajorIsReadTransposed) {
    const int n = 6;
    // Both readings hit the same element: column-major (i, j) is i + 6j, which row-major is (j,
    // i).
    const Vec m0 = RandomMatrix(n, n, 77);
    Vec a = m0, v(n * n), w(n);
    ASSERT_EQ(SVDflip(a.data(), v.data(), n, n, w.data(), nullptr), -1);
    // U·diag(w)·Vᵀ in column-major equals Mᵀ read row-major.
    ExpectDecomposition(
        n, n, [&](int i, int j) { return a[i + n * j]; }, [&](int i, int j) { return v[i + n * j]; },
        [&](int i, int j) { return m0[j * n + i]; }, w, 1e-12);
}

TEST(SVDflip, CancelFlagPolledFromStatedSize) {
    // Set before either call, so the first poll already sees it.
    volatile int cancel = 1;
    {
        const int n = 400;  // 160000 elements: polled
        const Vec a0 = RandomMatrix(n, n, 5);
        Vec a = a0, v(n * n), w(n);
        EXPECT_EQ(SVDflip(a.data(), v.data(), n, n, w.data(), &cancel), 999999);
        // The input must come back bit for bit, so the flag has to be seen before anything is
        // written to a.
        EXPECT_EQ(a, a0);
    }
    {
        // One row fewer drops the element count below the polling size, and the run completes
        // although the flag is still set.
        const int m = 399, n = 400;  // 159600 elements: ignored
        Vec a = RandomMatrix(m, n, 6), v(static_cast<size_t>(n) * n), w(n);
        EXPECT_EQ(SVDflip(a.data(), v.data(), m, n, w.data(), &cancel), -1);
    }
}

}  // namespace
