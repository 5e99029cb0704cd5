/*
 * Tests CholAxb, which solves A·x = b for a symmetric positive-definite A by Cholesky
 * factorisation, with no pool, one worker and many workers. SolveChol runs each solve on copies
 * and returns the result code, the solution and the factor's diagonal. Without a pool a plain path
 * runs; with one, a blocked path first sorts the pivots by decreasing diagonal and works in a
 * CholCache. The two paths differ in the failure codes they give and in whether they heed the
 * cancel flag, so several tests choose the pool explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "CholSystems.h"
#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/Matrix.h"
#include "PoolRuns.h"

namespace {

// A random symmetric positive-definite matrix, its upper triangle filled with unrelated values.
Vec RandomSpd(int n, unsigned seed, Vec* symmetric = nullptr) {
    // Off-diagonal elements stay within 1 in size while the diagonal lies between 0.5 n and 2.5 n.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) a[i * n + j] = u(gen);
        a[i * n + i] = n * (1.5 + u(gen));
    }
    // Copied before the upper triangle is overwritten, since the residual needs the true symmetric
    // matrix.
    if (symmetric) {
        *symmetric = a;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) (*symmetric)[i * n + j] = a[j * n + i];
    }
    // Values up to 1000 in size: a solver that read the upper triangle would miss the residual
    // bound by far.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) a[i * n + j] = 1e3 * u(gen);
    return a;
}

// A result of 0 means solved. On the pooled path 1 to n is the failing pivot's place in the sorted
// order, counted from 1, and n + 1 means cancelled.
struct Solve {
    int result;
    Vec x, diag;
};

Solve SolveChol(const Vec& a, const Vec& b, int n, CholCache* cache, volatile int* cancel = nullptr) {
    // x starts at -7 so that callers can see whether a failed solve left it untouched.
    Vec ac = a, bc = b, x(n, -7.0);
    View ma(ac, n, n), mb(bc, n, 1), mx(x, n, 1);
    Matrix diag;
    const int r = ma.m.CholAxb(mx.m, mb.m, 1e-12, &diag, cache, cancel);
    EXPECT_EQ(memcmp(ac.data(), a.data(), sizeof(double) * a.size()), 0);  // A is never modified
    // After a failed solve diag has no data and size 0, which gives an empty vector.
    return {r, x, Vec(diag.data, diag.data + diag.size)};
}

TEST(CholAxb, SolvesAcrossBlockSizesAndPools) {
    // 48 and 49 lie on either side of a block edge, 96 is two full blocks and 150 ends in a
    // partial block of 6.
    for (int n : {1, 5, 48, 49, 96, 150, 480}) {  // 480: the early block columns run on the pool
        SCOPED_TRACE(n);
        Vec sym;
        const Vec a = RandomSpd(n, 100 + n, &sym);
        std::mt19937 gen(n);
        std::uniform_real_distribution<double> u(-1, 1);
        Vec b(n);
        for (double& v : b) v = u(gen);
        std::vector<Solve> solves;
        ForEachPool([&](PoolKind k) {
            SCOPED_TRACE(PoolName(k));
            CholCache cache;
            Solve s = SolveChol(a, b, n, &cache);
            ASSERT_EQ(s.result, 0);
            EXPECT_LT(MaxResidual(sym, s.x, b, n), 1e-12 * n);
            ASSERT_EQ(s.diag.size(), static_cast<size_t>(n));
            solves.push_back(s);
        });
        // One worker and many workers run the same arithmetic.
        EXPECT_EQ(solves[1].x, solves[2].x);
        EXPECT_EQ(solves[1].diag, solves[2].diag);
        // The parallel path's diagonal is in the static pivot order: roots of the sorted diagonal of A first.
        EXPECT_EQ(solves[1].diag[0], std::sqrt([&] {
                      double m = 0;
                      for (int i = 0; i < n; ++i) m = std::max(m, a[i * n + i]);
                      return m;
                  }()));
    }
}

TEST(CholAxb, OneByOneAndEmpty) {
    // With a = 4 the factor is 2 and x = 3/4. Zero, negative and NaN pivots all fail in row 1,
    // leaving x and the diagonal unset.
    const struct {
        double a;
        int result;
    } kCases[] = {{4, 0}, {0, 1}, {-2, 1}, {std::nan(""), 1}};
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.a);
            Solve s = SolveChol({c.a}, {3}, 1, nullptr);
            EXPECT_EQ(s.result, c.result);
            if (c.result == 0) {
                EXPECT_NEAR(s.x[0], 0.75, 1e-16);
                EXPECT_EQ(s.diag, Vec{2});
            } else {
                EXPECT_EQ(s.x[0], -7.0);
                EXPECT_TRUE(s.diag.empty());
            }
        }
        Vec none, x = {5};
        // Order 0 succeeds at once: x, passed as right-hand side too, keeps its 5 and no diagonal
        // is allocated.
        View m0(none, 0, 0), mx(x, 1, 1);
        Matrix diag;
        EXPECT_EQ(m0.m.CholAxb(mx.m, mx.m, 0, &diag, nullptr, nullptr), 0);
        EXPECT_EQ(x[0], 5);
        EXPECT_EQ(diag.data, nullptr);
    });
}

TEST(CholAxb, FailedPivotsByPath) {
    // The zero pivot is row 1 of A, but sorting the diagonal to 9, 4, 0 puts it third, so the
    // pooled path returns 3.
    const Vec a = {4, 0, 0, 0, 0, 0, 0, 0, 9};
    WithPool(PoolKind::kNone, [&] { EXPECT_EQ(SolveChol(a, {1, 1, 1}, 3, nullptr).result, 1); });
    WithPool(PoolKind::kMany, [&] {
        CholCache cache;
        Solve s = SolveChol(a, {1, 1, 1}, 3, &cache);
        EXPECT_EQ(s.result, 3);
        EXPECT_EQ(s.x, Vec(3, -7.0));
    });
    // A pivot that goes negative in a later block on the parallel path.
    const int n = 100;
    Vec bad = RandomSpd(n, 5);
    // The loop also overwrites the diagonal element, so that is set to 1 afterwards. Being the
    // smallest, it sorts last, and the squares taken from it make it negative: the result is n.
    for (int j = 0; j < n; ++j) bad[99 * n + j] = 50.0 * n;  // row 99 dominates its own diagonal
    bad[99 * n + 99] = 1;
    WithPool(PoolKind::kMany, [&] {
        CholCache cache;
        EXPECT_EQ(SolveChol(bad, Vec(n, 1.0), n, &cache).result, n);
    });
    // Here only the failure is checked, not which number reports it.
    WithPool(PoolKind::kNone, [&] { EXPECT_GT(SolveChol(bad, Vec(n, 1.0), n, nullptr).result, 0); });
}

TEST(CholAxb, CancelOnlyOnTheParallelPath) {
    const int n = 60;
    const Vec a = RandomSpd(n, 9);
    // The flag is set before the solve starts. The pooled path returns 61, which no failed pivot
    // of a 60-row system can give; without a pool the flag is ignored.
    volatile int cancel = 2;
    WithPool(PoolKind::kMany, [&] {
        CholCache cache;
        Solve s = SolveChol(a, Vec(n, 1.0), n, &cache, &cancel);
        EXPECT_EQ(s.result, n + 1);
        EXPECT_EQ(s.x, Vec(n, -7.0));
    });
    WithPool(PoolKind::kNone, [&] { EXPECT_EQ(SolveChol(a, Vec(n, 1.0), n, nullptr, &cancel).result, 0); });
}

TEST(CholAxb, CacheIsReusedAcrossOrders) {
    WithPool(PoolKind::kMany, [&] {
        CholCache cache;
        Vec sym;
        const Vec big = RandomSpd(120, 1), small = RandomSpd(30, 2, &sym);
        ASSERT_EQ(SolveChol(big, Vec(120, 1.0), 120, &cache).result, 0);
        // The smaller solve must keep this buffer and the order 120. Comparing with a fresh cache
        // shows that values left over from the larger system do not reach the result.
        double* work = cache.work;
        EXPECT_EQ(cache.order, 120);
        Solve first = SolveChol(small, Vec(30, 1.0), 30, &cache);
        EXPECT_EQ(cache.work, work);  // large enough: kept
        EXPECT_EQ(cache.order, 120);
        CholCache fresh;
        EXPECT_EQ(SolveChol(small, Vec(30, 1.0), 30, &fresh).x, first.x);
    });
}

TEST(CholAxb, PivotOrderIsStable) {
    // Values sort in decreasing order and equal ones by index: both 5s (1, 3), then the 2s (0, 2,
    // 5), then -1 (4). qsort itself promises no order for ties, so the comparison has to break
    // them.
    CholPivot p[] = {{2, 0}, {5, 1}, {2, 2}, {5, 3}, {-1, 4}, {2, 5}};
    qsort(p, 6, sizeof(CholPivot), CholPivCompare);
    const int order[] = {1, 3, 0, 2, 5, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i].index, order[i]);
    EXPECT_EQ(CholPivCompare(&p[0], &p[0]), 0);
}

}  // namespace
