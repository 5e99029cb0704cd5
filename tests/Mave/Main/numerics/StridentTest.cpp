/*
 * Each matrix kernel is compared with a plain loop for exact equality, so kernel and loop must add
 * the products in the same order and round alike. Array owns the numbers and a Strident (data,
 * rows, columns, stride) points into them, so a kernel called on a view changes the array behind
 * it. Inputs that must survive a call are copied first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "Mave/Main/numerics/Strident.h"

namespace {

// A row-major array with a view onto all of it.
struct Array {
    // view() points into this vector, so a view lasts no longer than its array. Copying an Array
    // copies the numbers, which makes the copy independent.
    std::vector<double> v;
    int64_t rows, cols;
    Array(int64_t r, int64_t c, unsigned seed) : v(r * c), rows(r), cols(c) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        // About a quarter of the entries are scaled by a million, so adding in another order is
        // likely to show up as different rounding.
        for (double& x : v) x = u(rng) * (rng() % 4 == 0 ? 1e6 : 1);
    }
    double& at(int64_t i, int64_t j) { return v[i * cols + j]; }
    Strident view() { return {v.data(), rows, cols, cols}; }
};

// C −= aᵀ·b by the plain loop, each sum from 0 in increasing k; lowerOnly keeps j ≤ i.
void DecReference(Array& c, Array& a, Array& b, bool lowerOnly) {
    for (int64_t i = 0; i < c.rows; ++i)
        for (int64_t j = 0; j < c.cols && (!lowerOnly || j <= i); ++j) {
            // The whole sum is formed before the one subtraction; subtracting product by product
            // would round differently.
            double s = 0;
            for (int64_t k = 0; k < a.rows; ++k) s = s + a.at(k, i) * b.at(k, j);
            c.at(i, j) = c.at(i, j) - s;
        }
}

TEST(Strident, TMulDecMatchesPlainLoopAcrossColumnBlocks) {
    for (int rows : {2, 3, 9})
        for (int n : {5, 96, 97, 200}) {
            SCOPED_TRACE(testing::Message() << rows << " x " << n);
            // a is 7 x rows and b is 7 x n: the shared 7 is summed away, leaving rows x n for c.
            Array a(7, rows, 1), b(7, n, 2), c(rows, n, 3);
            Array expected = c;
            DecReference(expected, a, b, false);
            c.view().TMulDec(a.view(), b.view());
            EXPECT_EQ(c.v, expected.v);
        }
}

TEST(Strident, SymmetricDecrementsTouchOnlyTheLowerTriangle) {
    for (int n : {1, 50, 96, 97, 200}) {
        SCOPED_TRACE(n);
        Array a(6, n, 4), b(6, n, 5), c(n, n, 6);
        // Entries above the diagonal keep their starting values here, so comparing the full arrays
        // also catches a stray write there.
        Array expected = c;
        DecReference(expected, a, b, true);
        // Copied before the first call, which changes c in place.
        Array blocked = c;
        c.view().TMulDecSym(a.view(), b.view());
        EXPECT_EQ(c.v, expected.v);
        blocked.view().TMulDecSymBlk(a.view(), b.view());
        EXPECT_EQ(blocked.v, expected.v);
    }
}

// Listed rows take TMulDec's (TMulDecSym's) bits; a row whose column of a is zero gives exactly nothing, so
// leaving it out changes no bit, not even a −0 of C.
TEST(Strident, ListedRowsMatchTheWholeDecrement) {
    const struct {
        int64_t n;
        bool lower;
    } cases[] = {{5, false}, {97, false}, {200, false}, {5, true}, {97, true}, {200, true}};
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.n << (t.lower ? " lower" : ""));
        Array a(6, t.n, 9), b(6, t.n, 10), c(t.n, t.n, 11);
        std::vector<int64_t> listed;
        for (int64_t i = 0; i < t.n; ++i) {
            // For n = 5 this leaves out rows 1 and 3 and lists 0, 2 and 4.
            if (i % 5 == 1 || i % 7 == 3) {
                for (int64_t k = 0; k < a.rows; ++k) a.at(k, i) = 0;
                // i / 2 is never above i, so the -0 lies in the lower triangle and both variants
                // reach it. The row's sum is +0, and -0 minus +0 stays -0.
                c.at(i, i / 2) = -0.0;
                continue;
            }
            listed.push_back(i);
        }
        Array whole = c;
        if (t.lower)
            whole.view().TMulDecSym(a.view(), b.view());
        else
            whole.view().TMulDec(a.view(), b.view());
        c.view().TMulDecRows(a.view(), b.view(), listed.data(), static_cast<int64_t>(listed.size()), t.lower);
        int signs = 0;
        // -0 and 0 compare equal, so the signs need a count of their own.
        for (size_t e = 0; e < c.v.size(); ++e) signs += std::signbit(c.v[e]) != std::signbit(whole.v[e]);
        EXPECT_EQ(signs, 0);
        EXPECT_EQ(c.v, whole.v);
    }
}

TEST(Strident, TMulDecColIgnoresOutputStride) {
    Array a(5, 130, 7), b(5, 3, 8);
    // Starting at element 1 with stride 3, this views the middle column of b without copying it.
    const Strident column{b.v.data() + 1, 5, 1, 3};
    std::vector<double> dense(130, 1.5), sparse(130 * 7, 1.5);
    Strident{dense.data(), 130, 1, 1}.TMulDecCol(a.view(), column);
    Strident{sparse.data(), 130, 1, 7}.TMulDecCol(a.view(), column);
    for (int64_t i = 0; i < 130; ++i) {
        double s = 0;
        for (int64_t k = 0; k < 5; ++k) s = s + b.at(k, 1) * a.at(k, i);
        EXPECT_EQ(dense[i], 1.5 - s);
        EXPECT_EQ(sparse[i * 7], dense[i]);
        // Entries between the strided outputs must keep their fill value.
        if (i % 7) {
            EXPECT_EQ(sparse[i], 1.5);
        }
    }
}

TEST(Strident, MulUTReadsOnlyTheUpperTriangle) {
    // Shapes across the four-row, four-column tiles and their edges; zeros of both signs in a.
    for (const auto& [rows, n] : std::vector<std::pair<int64_t, int64_t>>{{3, 6}, {9, 13}, {4, 8}, {5, 1}}) {
        Array a(rows, n, 9), u(n, n, 10), c(rows, n, 11);
        for (int64_t i = 0; i < rows; ++i) a.at(i, (i * 5) % n) = i % 2 ? -0.0 : 0.0;
        Array garbage = u;
        // Anything read below the diagonal would bring a NaN or a huge value into the second
        // result, which must equal the first.
        for (int64_t i = 0; i < n; ++i)
            for (int64_t j = 0; j < i; ++j) garbage.at(i, j) = i % 2 ? NAN : 1e300;
        Array c2 = c;
        c.view().MulUT(a.view(), u.view());
        c2.view().MulUT(a.view(), garbage.view());
        for (int64_t i = 0; i < rows; ++i)
            for (int64_t j = 0; j < n; ++j) {
                // The sum starts from the first product, not from 0, because 0 + -0 is +0 and
                // would lose the sign checked below.
                double s = a.at(i, 0) * u.at(0, j);
                for (int64_t k = 1; k <= j; ++k) s = s + a.at(i, k) * u.at(k, j);
                EXPECT_EQ(c.at(i, j), s);
                EXPECT_EQ(std::signbit(c.at(i, j)), std::signbit(s));
                EXPECT_EQ(c2.at(i, j), c.at(i, j));
            }
    }
}

TEST(Strident, MulSmallWideOverwrites) {
    Array a(4, 3, 12), c(4, 300, 14);
    // The second pass writes 23 columns over the results of the first, so a kernel that added to c
    // instead of overwriting it would fail.
    for (const int64_t n : {300, 23}) {
        Array b(3, n, 13);
        b.at(1, n - 1) = -0.0;
        c.view().MulSmallWide(a.view(), Strident{b.v.data(), 3, n, n});
        for (int64_t i = 0; i < 4; ++i)
            for (int64_t j = 0; j < n; ++j) {
                double s = 0;
                for (int64_t l = 0; l < 3; ++l) s = s + a.at(i, l) * b.at(l, j);
                EXPECT_EQ(c.at(i, j), s);
            }
    }
    // K = 0 clears the output; N = 0 writes nothing.
    Array empty(0, 300, 15);
    // Summing over no terms gives 0, so every entry is set and no old result remains.
    c.view().MulSmallWide(Strident{a.v.data(), 4, 0, 3}, Strident{empty.v.data(), 0, 300, 300});
    for (double v : c.v) EXPECT_EQ(v, 0);
    c.v[0] = 2;
    // With no columns to write, the 2 placed in c has to survive.
    c.view().MulSmallWide(a.view(), Strident{empty.v.data(), 3, 0, 300});
    EXPECT_EQ(c.v[0], 2);
}

}  // namespace
