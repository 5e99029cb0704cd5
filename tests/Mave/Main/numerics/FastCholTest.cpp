#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "CholSystems.h"
#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/FastChol.h"
#include "Mave/Main/numerics/Matrix.h"
#include "PoolRuns.h"

namespace {

// The factorisation written plainly, block column after block column: factor the diagonal block and form
// U = (Lᵀ)⁻¹, form the panels L(g, s) = A(g, s)·U and take L(g, s)·L(g, s)ᵀ from the diagonal blocks, then
// L(m, s)·L(j, s)ᵀ from every block (m, j) of the trailing matrix, marking it non-zero. Returns −1 or the
// failing row.
int PlainFactor(Vec& a, int n, const std::vector<int>& starts, std::vector<char>& map) {
    const int nb = static_cast<int>(starts.size()) - 1;
    auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
    auto dot = [&](int p, int q, int c0, int w) { return dot_AVX(&A(p, c0), &A(q, c0), w); };
    for (int s = 0; s < nb; ++s) {
        const int c0 = starts[s], w = starts[s + 1] - c0;
        for (int j = 0; j < w; ++j) {
            const double p = A(c0 + j, c0 + j);
            if (!(p > 0)) return c0 + j;
            A(c0 + j, c0 + j) = std::sqrt(p);
            const double inv = 1 / A(c0 + j, c0 + j);
            for (int k = j + 1; k < w; ++k) {
                A(c0 + k, c0 + j) = inv * A(c0 + k, c0 + j);
                for (int c = j + 1; c <= k; ++c) A(c0 + k, c0 + c) -= A(c0 + k, c0 + j) * A(c0 + c, c0 + j);
            }
        }
        Vec u(static_cast<size_t>(w) * w);
        for (int i = w - 1; i >= 0; --i) {
            const double f = 1 / A(c0 + i, c0 + i);
            u[i * w + i] = f;
            for (int c = i + 1; c < w; ++c) u[i * w + c] = f * u[i * w + c];
            for (int k = 0; k < i; ++k) {
                const double t = -A(c0 + i, c0 + k);
                u[k * w + i] = f * t;
                for (int c = i + 1; c < w; ++c) u[k * w + c] = t * u[i * w + c] + u[k * w + c];
            }
        }
        auto nonZero = [&](int g) { return map[g * nb + s] != 0; };
        for (int g = s + 1; g < nb; ++g) {
            if (!nonZero(g)) continue;
            for (int r = starts[g]; r < starts[g + 1]; ++r) {
                Vec row(w);
                for (int j = 0; j < w; ++j) {
                    row[j] = A(r, c0) * u[j];
                    for (int k = 1; k <= j; ++k) row[j] = A(r, c0 + k) * u[k * w + j] + row[j];
                }
                for (int j = 0; j < w; ++j) A(r, c0 + j) = row[j];
            }
            for (int r = starts[g]; r < starts[g + 1]; ++r)
                for (int c = starts[g]; c <= r; ++c) A(r, c) -= dot(r, c, c0, w);
        }
        for (int m = s + 2; m < nb; ++m)
            for (int j = s + 1; j < m; ++j) {
                if (!nonZero(m) || !nonZero(j)) continue;
                map[m * nb + j] = 1;
                for (int r = starts[m]; r < starts[m + 1]; ++r)
                    for (int c = starts[j]; c < starts[j + 1]; ++c) A(r, c) -= dot(r, c, c0, w);
            }
    }
    return -1;
}

TEST(FastCholAxb, BlockSparseSameOnEveryPool) {
    // Blocks (2, 0), (4, 0) and (7, 0) fill in (4, 2), (7, 2) and (7, 4); (5, 1) and (5, 3) fill nothing.
    const BlockSystem sys({0, 5, 17, 18, 40, 64, 70, 118, 170},
                          {{2, 0}, {4, 0}, {5, 1}, {5, 3}, {6, 4}, {7, 6}, {7, 0}}, 3);
    std::vector<BlockSystem::Result> runs;
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        CholCache cache;
        runs.push_back(sys.Solve(k == PoolKind::kOne ? nullptr : &cache));
        const auto& r = runs.back();
        ASSERT_EQ(r.code, -1);
        EXPECT_LT(sys.Residual(r.x), 1e-12);
        ASSERT_EQ(r.diag.size(), static_cast<size_t>(sys.n));
        for (int j = 0; j < sys.n; ++j) EXPECT_EQ(r.diag[j], r.factor[j * sys.n + j]);
        EXPECT_EQ(r.map[4 * sys.nb + 2], 1);  // filled in
        EXPECT_EQ(r.map[7 * sys.nb + 2], 1);
        EXPECT_EQ(r.map[7 * sys.nb + 4], 1);
        EXPECT_EQ(r.map[6 * sys.nb + 2], 0);
        EXPECT_EQ(r.map[3 * sys.nb + 1], 0);  // never filled
        for (int i = 0; i < sys.n; ++i)       // the upper triangle is never touched
            for (int j = i + 1; j < sys.n; ++j) ASSERT_EQ(r.factor[i * sys.n + j], sys.a[i * sys.n + j]);
    });
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(runs[i].x, runs[0].x);
        EXPECT_EQ(runs[i].factor, runs[0].factor);
        EXPECT_EQ(runs[i].map, runs[0].map);
    }
}

// Large enough to run on the pool.
TEST(FastCholAxb, LargeSystemSameOnEveryPool) {
    std::vector<int> starts;
    for (int s = 0; s <= 600; s += 60) starts.push_back(s);
    std::set<std::pair<int, int>> blocks;
    for (int g = 1; g < 10; ++g)
        for (int s = 0; s < g; ++s)
            if ((g + s) % 4 != 1) blocks.insert({g, s});
    const BlockSystem sys(starts, blocks, 21);
    std::vector<BlockSystem::Result> runs;
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        CholCache cache;
        runs.push_back(sys.Solve(&cache));
        ASSERT_EQ(runs.back().code, -1);
        EXPECT_LT(sys.Residual(runs.back().x), 1e-12);
    });
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(runs[i].x, runs[0].x);
        EXPECT_EQ(runs[i].factor, runs[0].factor);
        EXPECT_EQ(runs[i].map, runs[0].map);
    }
}

// However the steps are spread over the pool, each element sees the plain factorisation's arithmetic.
TEST(FastCholAxb, FactorIsThePlainOneExactly) {
    std::vector<int> narrow;  // 24-wide blocks of a band of three and the first column, which fills in
    for (int s = 0; s <= 480; s += 24) narrow.push_back(s);
    std::set<std::pair<int, int>> band;
    for (int g = 1; g < 20; ++g)
        for (int s = 0; s < g; ++s)
            if (g - s <= 3 || s == 0) band.insert({g, s});
    std::set<std::pair<int, int>> sparse;  // mixed sizes; some blocks fill in, (5, 1) and (5, 3) fill nothing
    for (auto p : {std::make_pair(2, 0), {4, 0}, {5, 1}, {5, 3}, {6, 4}, {7, 6}, {7, 0}}) sparse.insert(p);
    const BlockSystem systems[] = {BlockSystem(narrow, band, 31),
                                   BlockSystem({0, 5, 17, 18, 40, 64, 70, 118, 170}, sparse, 32)};
    for (const BlockSystem& sys : systems) {
        SCOPED_TRACE(sys.nb);
        Vec plain = sys.a;
        std::vector<char> plainMap = sys.map;
        ASSERT_EQ(PlainFactor(plain, sys.n, sys.starts, plainMap), -1);
        ForEachPool([&](PoolKind k) {
            SCOPED_TRACE(PoolName(k));
            CholCache cache;
            const auto r = sys.Solve(&cache);
            ASSERT_EQ(r.code, -1);
            EXPECT_EQ(r.factor, plain);
            EXPECT_EQ(r.map, plainMap);
        });
    }
}

TEST(FastCholAxb, IndependentBlocksKeepTheMap) {
    const BlockSystem sys({0, 30, 61}, {}, 8);
    WithPool(PoolKind::kMany, [&] {
        const auto r = sys.Solve(nullptr);
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.map, sys.map);
        EXPECT_LT(sys.Residual(r.x), 1e-12);
    });
}

TEST(FastCholAxb, SmallCasesAndEmpty) {
    const int starts[] = {0, 1};
    char map[1] = {0};
    for (double a : {4.0, 2.0, 0.0, -1.0}) {
        SCOPED_TRACE(a);
        Vec m = {a}, x = {3};  // x and b are the same matrix
        View mm(m, 1, 1), mx(x, 1, 1);
        Matrix diag;
        const int r = mm.m.FastCholAxb(mx.m, mx.m, 1, starts, map, 0, &diag, nullptr, nullptr);
        if (a > 0) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(x[0], ((1 / std::sqrt(a)) * 3) / std::sqrt(a));
            EXPECT_EQ(diag.data[0], std::sqrt(a));
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(x[0], 3);
            EXPECT_EQ(diag.data, nullptr);
        }
    }
    Vec none, x = {5};
    View m0(none, 0, 0), mx(x, 1, 1);
    EXPECT_EQ(m0.m.FastCholAxb(mx.m, mx.m, 1, starts, map, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x[0], 5);

    // No blocks: nothing is factored and the lower triangle is taken as L.
    Vec l = {2, 99, 1, 4}, y = {4, 9};
    View ml(l, 2, 2), my(y, 2, 1);
    EXPECT_EQ(ml.m.FastCholAxb(my.m, my.m, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), -1);
    // L = [[2, 0], [1, 4]]: L·z = (4, 9) gives z = (2, 7/4); Lᵀ·x = z gives x = (25/32, 7/16).
    EXPECT_NEAR(y[0], 25.0 / 32, 1e-15);
    EXPECT_NEAR(y[1], 7.0 / 16, 1e-15);
    EXPECT_EQ(l, (Vec{2, 99, 1, 4}));
}

TEST(FastCholAxb, FailedPivotReportsItsRow) {
    BlockSystem sys({0, 10, 25, 40}, {{1, 0}, {2, 1}}, 4);
    sys.a[31 * sys.n + 31] = -1;  // row 31 of block 2
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        const auto r = sys.Solve(nullptr);
        EXPECT_EQ(r.code, 31);
        EXPECT_EQ(r.x, Vec(sys.n, -3.0));
        EXPECT_TRUE(r.diag.empty());
    });
    sys.a[0] = 0;  // the first pivot fails in block 0, on the calling thread
    WithPool(PoolKind::kMany, [&] { EXPECT_EQ(sys.Solve(nullptr).code, 0); });
}

// Many small dense blocks on the pool: steps that wait for a failed block, or for blocks a cancel left
// unwritten, may sleep by then and must be woken to stop.
BlockSystem ManyBlocks(unsigned seed) {
    std::vector<int> starts;
    for (int s = 0; s <= 720; s += 24) starts.push_back(s);
    std::set<std::pair<int, int>> dense;
    for (int g = 1; g + 1 < static_cast<int>(starts.size()); ++g)
        for (int s = 0; s < g; ++s) dense.insert({g, s});
    return BlockSystem(starts, dense, seed);
}

TEST(FastCholAxb, StepsWaitingOnTheFailedBlockStop) {
    BlockSystem sys = ManyBlocks(8);
    sys.a[250 * sys.n + 250] = -1e9;  // row 250 of block 10
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        CholCache cache;
        EXPECT_EQ(sys.Solve(&cache).code, 250);
    });
}

TEST(FastCholAxb, CancelDuringAPooledRunStops) {
    const BlockSystem sys = ManyBlocks(9);
    WithPool(PoolKind::kMany, [&] {
        CholCache cache;
        for (int delayUs : {0, 100, 400, 1500}) {
            volatile int cancel = 0;
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
            });
            const auto r = sys.Solve(&cache, &cancel);
            canceller.join();
            // A run that ended before the flag came succeeds; otherwise nothing is solved.
            if (r.code == -1) continue;
            EXPECT_EQ(r.code, 999999) << delayUs;
            EXPECT_EQ(r.x, Vec(sys.n, -3.0));
        }
    });
}

TEST(FastCholAxb, CancelStopsAfterTheFirstBlock) {
    const BlockSystem sys({0, 20, 50, 90}, {{1, 0}, {2, 0}}, 6);
    volatile int cancel = 1;
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        const auto r = sys.Solve(nullptr, &cancel);
        EXPECT_EQ(r.code, 999999);
        EXPECT_EQ(r.x, Vec(sys.n, -3.0));
        EXPECT_EQ(r.factor[0], std::sqrt(sys.a[0]));                   // block 0 was factored
        EXPECT_EQ(r.factor[20 * sys.n + 20], sys.a[20 * sys.n + 20]);  // block 1 was not reached
    });
    // A single block: the flag is read before its (empty) column phases.
    const BlockSystem one({0, 7}, {}, 7);
    EXPECT_EQ(one.Solve(nullptr, &cancel).code, 999999);
}

TEST(FastCholAxb, AgreesWithThePivotedSolverOnSortedDiagonals) {
    // With a decreasing diagonal the pivoted solver's static order is the identity and its 48-blocks run
    // the same engine: the solutions agree exactly.
    const int n = 100;
    std::vector<int> starts = {0, 48, 96, 100};
    std::set<std::pair<int, int>> all = {{1, 0}, {2, 0}, {2, 1}};
    BlockSystem sys(starts, all, 12);
    for (int i = 0; i < n; ++i) sys.a[i * n + i] = sys.sym[i * n + i] = 2.0 * n - i;
    WithPool(PoolKind::kMany, [&] {
        CholCache cache;
        const auto fast = sys.Solve(&cache);
        Vec a = sys.a, b = sys.b, x(n);
        View ma(a, n, n), mb(b, n, 1), mx(x, n, 1);
        ASSERT_EQ(ma.m.CholAxb(mx.m, mb.m, 0, nullptr, &cache, nullptr), 0);
        EXPECT_EQ(x, fast.x);
    });
}

}  // namespace
