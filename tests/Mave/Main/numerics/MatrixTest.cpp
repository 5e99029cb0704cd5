/*
 * Tests the matrix type's multiplication, 3×3 inverse, rotation export and storage growth, then
 * the dot product kernel and the pool allocator. Results are compared exactly wherever the
 * arithmetic allows it. The dot product is held to a scalar model that adds in the same order, and
 * the pool is tested by replaying request sequences after Reset and comparing the pointers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/MatrixPool.h"

namespace {

// Storage lent to a matrix is taken back before the destructor runs.
struct Lent {
    Matrix m;
    Lent(double* d, int64_t r, int64_t c) : m(d, r, c, r * c) {}
    ~Lent() { m.data = nullptr; }
};

TEST(Matrix, MulEdgeShapes) {
    double a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12}, out[4] = {9, 9, 9, 9};
    Lent ma(a, 2, 3), mb(b, 3, 2), mo(out, 2, 2);
    mo.m.Mul(ma.m, mb.m);
    // Row 0 of a times column 0 of b: 1·7 + 2·9 + 3·11 = 58.
    EXPECT_EQ(out[0], 58);
    EXPECT_EQ(out[1], 64);
    EXPECT_EQ(out[2], 139);
    EXPECT_EQ(out[3], 154);

    // With an inner dimension of 0 each output element is an empty sum, so the old contents must
    // be overwritten with 0.
    ma.m.cols = 0;
    mo.m.Mul(ma.m, mb.m);
    for (double v : out) EXPECT_EQ(v, 0);

    // An output with no rows is left alone, so the marker 5 survives.
    out[0] = 5;
    mo.m.rows = 0;
    mo.m.Mul(ma.m, mb.m);
    EXPECT_EQ(out[0], 5);
}

TEST(Matrix, Inv3x3) {
    // Two equal rows make the determinant 0, and the inverse is then expected to be all zeros, not
    // infinities or NaN.
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, twoRows[9] = {1, 2, 3, 1, 2, 3, 4, 0, 1};
    // The determinant is 2·(3·4 − 1·0) − 1·(0·4 − 1·1) = 25, so this one is invertible.
    double general[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4}, out[9];
    Lent mi(id, 3, 3), mt(twoRows, 3, 3), mg(general, 3, 3), mo(out, 3, 3);
    mo.m.Inv3x3(mi.m);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], id[i]);
    mo.m.Inv3x3(mt.m);
    for (double v : out) EXPECT_EQ(v, 0);
    mo.m.Inv3x3(mg.m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += general[i * 3 + k] * out[k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1 : 0, 1e-15);
        }
}

TEST(Matrix, SaveRotationTransposes) {
    double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Lent lm(m, 3, 3);
    Transform t;
    // A nonzero start shows that SaveRotation clears the translation as well as writing the
    // rotation.
    t.t[0] = t.t[1] = t.t[2] = 4;
    lm.m.SaveRotation(t);
    const double expected[3][3] = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.r[i][j], expected[i][j]);
        EXPECT_EQ(t.t[i], 0);
    }
}

TEST(Matrix, ResizeOnlyGrowsAndSetSizeIsExact) {
    Matrix m;
    m.Resize(10, 10);
    ASSERT_NE(m.data, nullptr);
    m.data[99] = 3;
    double* block = m.data;
    m.Resize(5, 4);
    EXPECT_EQ(m.data, block);
    EXPECT_EQ(m.size, 20);
    EXPECT_EQ(m.cols, 4);
    m.Resize(10, 10);
    // Shrinking to 20 elements kept the 100-element block, so growing back within it neither moves
    // the data nor loses the marker at index 99.
    EXPECT_EQ(m.data, block);
    EXPECT_EQ(m.data[99], 3);
    m.SetSize(3, 2);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.size, 6);
    m.Resize(40, 40);
    EXPECT_EQ(m.size, 1600);
    m.data[1599] = 1;
}

// The documented summation order, one lane at a time.
double DotReference(const double* x, const double* y, int64_t n) {
    // Two four-lane accumulators take alternate groups of four. Floating-point addition is not
    // associative, so merging them or changing the grouping would alter the last bits.
    double a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    for (; n >= 16; n -= 16, x += 16, y += 16)
        for (int l = 0; l < 4; ++l) {
            a[l] = a[l] + x[l] * y[l];
            b[l] = b[l] + x[4 + l] * y[4 + l];
            a[l] = a[l] + x[8 + l] * y[8 + l];
            b[l] = b[l] + x[12 + l] * y[12 + l];
        }
    for (int l = 0; l < 4; ++l) a[l] = a[l] + b[l];
    for (; n >= 4; n -= 4, x += 4, y += 4)
        for (int l = 0; l < 4; ++l) a[l] = a[l] + x[l] * y[l];
    double p0 = a[0], p1 = a[1];
    if (n >= 2) {
        p0 = a[0] + x[0] * y[0];
        p1 = a[1] + x[1] * y[1];
        n -= 2;
        x += 2;
        y += 2;
    }
    // Lanes are paired 2 with 0 and 3 with 1 before the final addition; adding them left to right
    // could round differently.
    double s = (a[2] + p0) + (a[3] + p1);
    if (n == 1) s = x[0] * y[0] + s;
    return s;
}

TEST(DotAVX, FollowsItsSummationOrderBitForBit) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    std::vector<double> x(40), y(40);
    for (int i = 0; i < 40; ++i) {
        // Wide magnitudes so that a different order would round differently.
        x[i] = u(rng) * (i % 3 == 0 ? 1e8 : 1e-3);
        y[i] = u(rng);
    }
    EXPECT_EQ(dot_AVX(x.data(), y.data(), 0), 0);
    // The lengths reach every stage of the sum: 39 is two blocks of 16, one of 4, one pair and one
    // single. Starting at element 1 shifts the pointers off the start of the storage.
    for (int64_t n : {1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 33, 39})
        EXPECT_EQ(dot_AVX(x.data() + 1, y.data() + 1, n), DotReference(x.data() + 1, y.data() + 1, n)) << n;
}

TEST(MatrixPool, ChunksAlignmentAndReuse) {
    MatrixPool pool;
    EXPECT_EQ(pool.Alloc(0), nullptr);
    EXPECT_EQ(pool.chunkCount, 0);

    double* first = pool.Alloc(10);
    ASSERT_EQ(pool.chunkCount, 1);
    EXPECT_EQ(pool.chunkSizes[0], 262100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    const int leftAfterFirst = pool.left;
    double* second = pool.Alloc(3);
    // Requests are rounded up to multiples of 8 doubles, which is 64 bytes: 10 takes 16 and 3
    // takes 8, so the next pointer stays aligned.
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(leftAfterFirst - pool.left, 8);
    EXPECT_EQ(pool.Alloc(0), pool.cursor);

    double* big = pool.Alloc(300000);
    ASSERT_EQ(pool.chunkCount, 2);
    // The 7 extra doubles leave room to move the start up to a 64-byte boundary.
    EXPECT_EQ(pool.chunkSizes[1], 300007);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 64, 0u);
    big[299999] = 1;

    std::vector<double*> before;
    pool.Reset();
    // The 77 does not fit in what 300000 leaves of the second chunk, so this sequence brings in a
    // third.
    for (int n : {10, 3, 300000, 77}) before.push_back(pool.Alloc(n));
    pool.Reset();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.Alloc(i == 0 ? 10 : i == 1 ? 3 : i == 2 ? 300000 : 77), before[i]);

    // A reused chunk too small for the request is replaced by one of exactly the rounded size.
    pool.Reset();
    // This nearly fills the first chunk of 262100, which pushes the next request on to the second,
    // whose 300007 doubles are too few for 400000.
    pool.Alloc(262000);
    pool.Alloc(400000);
    EXPECT_EQ(pool.chunkCount, 3);
    EXPECT_EQ(pool.chunkSizes[1], 400007);
}

}  // namespace
